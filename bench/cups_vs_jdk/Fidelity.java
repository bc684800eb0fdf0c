/*
 * The fidelity of a printed picture: the PSNR, over the picture's rectangle on
 * the rendered paper, against the exact area average of the source picture
 * (BenchImages) onto that rectangle (each device pixel the mean of the source
 * area it covers, partial source pixels weighted by their share), in 8-bit
 * units over the three channels.
 * usage: Fidelity PAGE.ppm photo|chart X,Y,WIDTH,HEIGHT
 * Prints psnr=<dB>. Reads the page row by row: a 1200 dpi sheet is never whole
 * in memory.
 */
import java.io.BufferedInputStream;
import java.io.DataInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;

public final class Fidelity {
    public static void main(String[] args) throws Exception {
        byte[] src = BenchImages.make(args[1]);
        String[] r = args[2].split(",");
        int rx = Integer.parseInt(r[0]);
        int ry = Integer.parseInt(r[1]);
        int rw0 = Integer.parseInt(r[2]);
        int rh0 = Integer.parseInt(r[3]);
        int sw = BenchImages.WIDTH;
        int sh = BenchImages.HEIGHT;
        try (InputStream in = new BufferedInputStream(Files.newInputStream(Path.of(args[0])), 1 << 20)) {
            if (!token(in).equals("P6")) {
                throw new IOException("not a binary PPM");
            }
            int rw = rw0;
            int rh = rh0;
            int width = Integer.parseInt(token(in));
            int height = Integer.parseInt(token(in));
            token(in);
            // A rectangle from points may reach a pixel past the sheet's edge: only what is
            // on the sheet is compared, against the source spread over the whole rectangle.
            rw = Math.min(rw, width - rx);
            rh = Math.min(rh, height - ry);
            if (rx < 0 || ry < 0 || rw < 1 || rh < 1) {
                throw new IOException("the rectangle " + args[2] + " is not on the " + width + "x" + height + " sheet");
            }
            DataInputStream data = new DataInputStream(in);
            byte[] row = new byte[width * 3];
            for (int y = 0; y < ry; y++) {
                data.readFully(row);
            }
            // Each device column's source columns and their weights.
            int[] first = new int[rw];
            double[][] weights = new double[rw][];
            double sx = (double) sw / rw0;
            for (int j = 0; j < rw; j++) {
                double a = j * sx;
                double b = (j + 1) * sx;
                first[j] = (int) Math.floor(a);
                int last = Math.min(sw - 1, (int) Math.ceil(b) - 1);
                weights[j] = new double[last - first[j] + 1];
                for (int k = first[j]; k <= last; k++) {
                    weights[j][k - first[j]] = (Math.min(b, k + 1) - Math.max(a, k)) / sx;
                }
            }
            double sy = (double) sh / rh0;
            double[] acc = new double[sw * 3];
            double squared = 0;
            for (int i = 0; i < rh; i++) {
                java.util.Arrays.fill(acc, 0);
                double a = i * sy;
                double b = (i + 1) * sy;
                int last = Math.min(sh - 1, (int) Math.ceil(b) - 1);
                for (int k = (int) Math.floor(a); k <= last; k++) {
                    double w = (Math.min(b, k + 1) - Math.max(a, k)) / sy;
                    int base = k * sw * 3;
                    for (int c = 0; c < sw * 3; c++) {
                        acc[c] += w * (src[base + c] & 0xFF);
                    }
                }
                data.readFully(row);
                for (int j = 0; j < rw; j++) {
                    double b0 = 0;
                    double g0 = 0;
                    double r0 = 0;
                    for (int k = 0; k < weights[j].length; k++) {
                        int s = (first[j] + k) * 3;
                        b0 += weights[j][k] * acc[s];
                        g0 += weights[j][k] * acc[s + 1];
                        r0 += weights[j][k] * acc[s + 2];
                    }
                    int p = (rx + j) * 3;
                    double dr = (row[p] & 0xFF) - r0;
                    double dg = (row[p + 1] & 0xFF) - g0;
                    double db = (row[p + 2] & 0xFF) - b0;
                    squared += dr * dr + dg * dg + db * db;
                }
            }
            double mse = squared / ((double) rw * rh * 3);
            System.out.printf("psnr=%.1f%n", mse == 0 ? 99.0 : 10 * Math.log10(255.0 * 255.0 / mse));
        }
    }

    private static String token(InputStream in) throws IOException {
        StringBuilder text = new StringBuilder();
        int c;
        while ((c = in.read()) != -1) {
            if (c == '#' && text.length() == 0) {
                while ((c = in.read()) != -1 && c != '\n') {
                    // a comment
                }
            } else if (Character.isWhitespace(c)) {
                if (text.length() > 0) {
                    break;
                }
            } else {
                text.append((char) c);
            }
        }
        return text.toString();
    }
}
