/*
 * One photo-sized image (6000 x 4000, 24 megapixels) fitted to the default
 * printer's printable area and printed through NativePrinterJob on one page,
 * its rows fed in chunks of 64 from one direct buffer. Prints one line of
 * "key=value" results: the page size, the time from startDoc until endDoc
 * returns, and the process's peak resident memory (VmHWM) before the print
 * (the image made) and after it.
 *
 * The picture is made here, seeded: smooth colour gradients with a little
 * noise, so that it compresses about as a photograph does.
 */
import calvorne.core.print.NativePrinterJob;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Random;

public final class PrintPhoto {
    private static final int WIDTH = 6000;
    private static final int HEIGHT = 4000;
    private static final int CHUNK = 64;

    public static void main(String[] args) throws Exception {
        String docName = args[0];
        byte[] bgr = new byte[WIDTH * HEIGHT * 3];
        Random random = new Random(24);
        for (int y = 0; y < HEIGHT; y++) {
            for (int x = 0; x < WIDTH; x++) {
                int i = (y * WIDTH + x) * 3;
                int noise = random.nextInt(9) - 4;
                bgr[i] = (byte) clamp(255 * x / WIDTH + noise);
                bgr[i + 1] = (byte) clamp(255 * y / HEIGHT + noise);
                bgr[i + 2] = (byte) clamp(128 + (int) (100 * Math.sin(x / 300.0) * Math.cos(y / 200.0)) + noise);
            }
        }
        int pageWidth = NativePrinterJob.getPageWidth();
        int pageHeight = NativePrinterJob.getPageHeight();
        double scale = Math.min((double) pageWidth / WIDTH, (double) pageHeight / HEIGHT);
        int width = (int) Math.floor(WIDTH * scale);
        int height = (int) Math.floor(HEIGHT * scale);
        long before = peakKilobytes();

        long start = System.nanoTime();
        check(NativePrinterJob.startDoc(docName), "startDoc");
        check(NativePrinterJob.startPage(), "startPage");
        check(NativePrinterJob.prepareDrawing(WIDTH, HEIGHT, (pageWidth - width) / 2, (pageHeight - height) / 2,
                width, height) == 1, "prepareDrawing");
        ByteBuffer buffer = ByteBuffer.allocateDirect(CHUNK * WIDTH * 3);
        for (int row = 0; row < HEIGHT; row += CHUNK) {
            int rows = Math.min(CHUNK, HEIGHT - row);
            buffer.clear();
            buffer.put(bgr, row * WIDTH * 3, rows * WIDTH * 3);
            check(NativePrinterJob.drawBytes(buffer, WIDTH, rows), "drawBytes");
        }
        check(NativePrinterJob.endPage(), "endPage");
        check(NativePrinterJob.endDoc(), "endDoc");
        long millis = (System.nanoTime() - start) / 1_000_000;
        System.out.println("page=" + pageWidth + "x" + pageHeight + " image=" + width + "x" + height + " ms=" + millis
                + " peakBeforeKB=" + before + " peakAfterKB=" + peakKilobytes());
    }

    private static int clamp(int v) {
        return Math.max(0, Math.min(255, v));
    }

    private static long peakKilobytes() throws Exception {
        for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
            if (line.startsWith("VmHWM:")) {
                return Long.parseLong(line.replaceAll("[^0-9]", ""));
            }
        }
        return -1;
    }

    private static void check(boolean ok, String what) {
        if (!ok) {
            throw new IllegalStateException(what + " failed");
        }
    }
}
