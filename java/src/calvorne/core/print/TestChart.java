/*
 * The built-in test chart that PrintImage prints when it is given no image.
 *
 * Everything on it is drawn pixel-exact (no antialiasing, no fonts: a headless
 * JDK may have none), so that what the printout shows comes from the
 * library's scaling and not from the chart: colour bars show a swapped channel
 * order at a glance, the ramps show banding and clipped ends, the line gratings
 * of 1, 2 and 3 pixel period show interpolation and aliasing, the one-pixel
 * frame shows whether edges are lost or shifted, and the checkerboard corners
 * show whether rows or columns are dropped or doubled.
 */
package calvorne.core.print;

import java.awt.image.BufferedImage;

public final class TestChart {
    /** Size of the chart: close to A4's aspect, and not a divisor of common page sizes. */
    public static final int WIDTH = 1000;
    public static final int HEIGHT = 1414;

    private static final int WHITE = 0xFFFFFF;
    private static final int BLACK = 0x000000;

    private TestChart() {
    }

    /** Renders the chart, WIDTH x HEIGHT pixels. */
    public static BufferedImage render() {
        int width = WIDTH;
        int height = HEIGHT;
        BufferedImage img = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        fill(img, 0, 0, width, height, WHITE);

        int margin = width / 25;
        int inner = width - 2 * margin;
        int y = margin;
        int section = (height - 2 * margin) / 6;

        colourBars(img, margin, y, inner, section);
        y += section;
        ramps(img, margin, y, inner, section);
        y += section;
        gratings(img, margin, y, inner, section, true);
        y += section;
        gratings(img, margin, y, inner, section, false);
        y += section;
        rings(img, margin, y, inner, section);
        y += section;
        checkerCorners(img, margin, y, inner, section);

        frame(img, 0, 0, width, height, BLACK);
        frame(img, 2, 2, width - 4, height - 4, 0xFF0000);
        return img;
    }

    /** White, yellow, cyan, green, magenta, red, blue, black: the classic order. */
    private static void colourBars(BufferedImage img, int x, int y, int w, int h) {
        int[] colours = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};
        int gap = h / 8;
        for (int i = 0; i < colours.length; i++) {
            int x0 = x + i * w / colours.length;
            int x1 = x + (i + 1) * w / colours.length;
            fill(img, x0, y, x1 - x0, h - gap, colours[i]);
        }
        frame(img, x - 1, y - 1, w + 2, h - gap + 2, BLACK); // so that the white bar shows
    }

    /** Grey, red, green and blue ramps from 0 to 255, one level per column step. */
    private static void ramps(BufferedImage img, int x, int y, int w, int h) {
        int[] shifts = {-1, 16, 8, 0};
        int band = (h - h / 8) / shifts.length;
        for (int r = 0; r < shifts.length; r++) {
            for (int dx = 0; dx < w; dx++) {
                int level = dx * 255 / (w - 1);
                int rgb = shifts[r] < 0 ? level * 0x010101 : level << shifts[r];
                for (int dy = 0; dy < band; dy++) {
                    img.setRGB(x + dx, y + r * band + dy, rgb);
                }
            }
        }
    }

    /** Black and white lines of period 2, 4 and 6 pixels (1, 2 and 3 pixels wide). */
    private static void gratings(BufferedImage img, int x, int y, int w, int h, boolean vertical) {
        int blockW = w / 3;
        int blockH = h - h / 8;
        for (int b = 0; b < 3; b++) {
            int lineWidth = b + 1;
            int x0 = x + b * blockW;
            for (int dy = 0; dy < blockH; dy++) {
                for (int dx = 0; dx < blockW - 8; dx++) {
                    int d = vertical ? dx : dy;
                    boolean dark = (d / lineWidth) % 2 == 0;
                    img.setRGB(x0 + dx, y + dy, dark ? BLACK : WHITE);
                }
            }
        }
    }

    /** Concentric one-pixel rings: every direction of edge, and moire if rows are mangled. */
    private static void rings(BufferedImage img, int x, int y, int w, int h) {
        int size = h - h / 8;
        int cx = x + w / 2;
        int cy = y + size / 2;
        int radius = size / 2;
        for (int dy = -radius; dy < radius; dy++) {
            for (int dx = -radius; dx < radius; dx++) {
                int r2 = dx * dx + dy * dy;
                if (r2 < radius * radius) {
                    boolean dark = ((int) Math.sqrt(r2) / 3) % 2 == 0;
                    img.setRGB(cx + dx, cy + dy, dark ? 0x000080 : WHITE);
                }
            }
        }
        // Diagonals across the whole section, one pixel wide.
        for (int d = 0; d < size; d++) {
            img.setRGB(x + d, y + d, BLACK);
            img.setRGB(x + w - 1 - d, y + d, BLACK);
        }
    }

    /** One-pixel checkerboards in three colours, and a solid mid-grey patch. */
    private static void checkerCorners(BufferedImage img, int x, int y, int w, int h) {
        int size = Math.min(w / 4, h - h / 8);
        int[] colours = {BLACK, 0xFF0000, 0x0000FF};
        for (int c = 0; c < colours.length; c++) {
            int x0 = x + c * (w / 4);
            for (int dy = 0; dy < size; dy++) {
                for (int dx = 0; dx < size; dx++) {
                    img.setRGB(x0 + dx, y + dy, ((dx + dy) & 1) == 0 ? colours[c] : WHITE);
                }
            }
        }
        fill(img, x + 3 * (w / 4), y, size, size, 0x808080);
    }

    private static void frame(BufferedImage img, int x, int y, int w, int h, int rgb) {
        fill(img, x, y, w, 1, rgb);
        fill(img, x, y + h - 1, w, 1, rgb);
        fill(img, x, y, 1, h, rgb);
        fill(img, x + w - 1, y, 1, h, rgb);
    }

    private static void fill(BufferedImage img, int x, int y, int w, int h, int rgb) {
        for (int dy = 0; dy < h; dy++) {
            for (int dx = 0; dx < w; dx++) {
                img.setRGB(x + dx, y + dy, rgb);
            }
        }
    }
}
