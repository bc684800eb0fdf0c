/*
 * The two pictures of the CUPS-versus-JDK benchmark, made here, seeded, so that
 * the printing program and the fidelity check make the same pixels:
 *   photo  6000 x 4000, smooth colour gradients with a little noise (compresses
 *          about as a photograph does);
 *   chart  6000 x 4000, 1-pixel gratings: vertical lines, horizontal lines and
 *          a checkerboard, black on white, in three bands side by side.
 * Pixels are BGR bytes, row after row.
 */
import java.util.Random;

final class BenchImages {
    static final int WIDTH = 6000;
    static final int HEIGHT = 4000;

    private BenchImages() {
    }

    static byte[] make(String kind) {
        return fill(kind, new byte[WIDTH * HEIGHT * 3]);
    }

    /** The picture written into the given array (WIDTH * HEIGHT * 3 bytes). */
    static byte[] fill(String kind, byte[] bgr) {
        if (kind.equals("photo")) {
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
        } else if (kind.equals("chart")) {
            for (int y = 0; y < HEIGHT; y++) {
                for (int x = 0; x < WIDTH; x++) {
                    boolean black;
                    if (x < WIDTH / 3) {
                        black = (x & 1) == 0;
                    } else if (x < 2 * WIDTH / 3) {
                        black = (y & 1) == 0;
                    } else {
                        black = ((x + y) & 1) == 0;
                    }
                    int i = (y * WIDTH + x) * 3;
                    byte v = (byte) (black ? 0 : 255);
                    bgr[i] = v;
                    bgr[i + 1] = v;
                    bgr[i + 2] = v;
                }
            }
        } else {
            throw new IllegalArgumentException("photo or chart, not " + kind);
        }
        return bgr;
    }

    private static int clamp(int v) {
        return Math.max(0, Math.min(255, v));
    }
}
