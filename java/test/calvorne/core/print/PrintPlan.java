/*
 * A whole print job whose every printed pixel is known in advance: two pages
 * of images chosen so that the expected page can be computed exactly, without
 * repeating the library's arithmetic:
 *
 *  - MAGNIFIED: a pattern of random pixels printed at exactly m times its size.
 *    The scaled size then equals the source size, so the scaler copies and the
 *    printer blit replicates each pixel m x m times (m = 1 is a plain copy).
 *  - GREY LEVELS: all 256 levels of grey, magnified like the patterns: a band
 *    with no colour in it may be carried as grey, and must print the same.
 *  - CONSTANT: one colour at any size, enlarged or reduced: linear interpolation
 *    and area averaging both keep a constant exactly. Only the printed size is
 *    arithmetic: with m = width / srcWidth it is m * (width / m) by
 *    m * (height / m), or the rectangle itself when m is 0.
 *
 * The images also exercise the feeding: chunks of several sizes (0 rows
 * included), row pitches wider than the rows, one direct buffer reused for
 * every chunk and left at a non-zero position, images clipped by the page's
 * edges (also through a magnified pixel), an image wide enough to need two bands, images overlapping, an image
 * left unfinished (it must not print), and garbage rows after an image's last
 * row (they must be ignored).
 *
 * The plan fits any page: the images at the right and bottom edges are placed
 * from those edges (on the tests' 400 x 300 page they are where they always
 * were), so that the same job prints on a real printer's page too.
 *
 * Used by the tests in their own JVM and by Scenario in fresh ones, so it keeps
 * to the JDK (no JUnit).
 */
package calvorne.core.print;

import java.nio.ByteBuffer;
import java.util.List;
import java.util.Random;

final class PrintPlan {
    static final String DOC_NAME = "Whole print \u00e9t\u00e9";
    static final int PAGE_WIDTH = 400;
    static final int PAGE_HEIGHT = 300;

    /** One image: its source pixels, where it goes, how its rows are chunked. */
    static final class Image {
        final String name;
        final int srcWidth;
        final int srcHeight;
        final byte[] bgr; // srcHeight rows of srcWidth pixels, no padding
        final int left;
        final int top;
        final int width;
        final int height;
        final int pitch; // row pitch in pixels used when feeding, >= srcWidth
        final int[] chunks; // row counts, repeated until the image is fed
        int fedRows; // rows handed over; fewer than srcHeight leaves the image unfinished
        int surplusRows; // rows of garbage after the last row, in the same chunk: must be ignored

        Image(String name, int srcWidth, int srcHeight, byte[] bgr, int left, int top, int width,
              int height, int pitch, int... chunks) {
            this.name = name;
            this.srcWidth = srcWidth;
            this.srcHeight = srcHeight;
            this.bgr = bgr;
            this.left = left;
            this.top = top;
            this.width = width;
            this.height = height;
            this.pitch = pitch;
            this.chunks = chunks;
            this.fedRows = srcHeight;
        }

        /** Hands over only the first {@code rows} rows: the image never reaches the page. */
        Image unfinished(int rows) {
            fedRows = rows;
            return this;
        }

        /** Appends {@code rows} rows of garbage to the last chunk. */
        Image withSurplus(int rows) {
            surplusRows = rows;
            return this;
        }

        boolean prints() {
            return fedRows >= srcHeight;
        }

        int magnify() {
            return width / srcWidth;
        }

        int printedWidth() {
            int m = magnify();
            return m > 0 ? m * (width / m) : width;
        }

        int printedHeight() {
            int m = magnify();
            return m > 0 ? m * (height / m) : height;
        }

        /** The expected RGB of printed pixel (dx, dy), counted from the image's top left. */
        int expectedRgb(int dx, int dy) {
            int m = Math.max(1, magnify());
            int sx = Math.min(srcWidth - 1, dx / m);
            int sy = Math.min(srcHeight - 1, dy / m);
            int i = (sy * srcWidth + sx) * 3;
            int blue = bgr[i] & 0xFF;
            int green = bgr[i + 1] & 0xFF;
            int red = bgr[i + 2] & 0xFF;
            return red << 16 | green << 8 | blue;
        }
    }

    static List<List<Image>> pages() {
        return pages(PAGE_WIDTH, PAGE_HEIGHT);
    }

    /** The plan for a page of this printable size. */
    static List<List<Image>> pages(int pageWidth, int pageHeight) {
        Image pattern = random("pattern 37x23", 37, 23, 1);
        return List.of(
                List.of(
                        at(pattern, "pattern x3", 5, 7, 3, 37, 5),
                        constant("constant enlarged", 50, 40, 10, 200, 90, 200, 20, 130, 90, 50, 1),
                        at(pattern, "unfinished, dropped by the next image", 120, 230, 1, 37, 4).unfinished(10),
                        constant("constant reduced", 90, 60, 30, 60, 240, 300, 200, 40, 25, 95, 60),
                        magnified(random("pattern 13x11", 13, 11, 2), 150, 150, 1, 16, 4, 0, 7),
                        at(pattern, "pattern x1, surplus rows ignored", 20, 200, 1, 37, 23).withSurplus(4),
                        magnified(greyLevels(), 350, 30, 2, 16, 5, 11)),
                List.of(
                        magnified(random("wide, two bands", 2000, 240, 3), 0, 50, 1, 2000, 64),
                        magnified(random("one pixel x7", 1, 1, 4), pageWidth - 10, pageHeight - 10, 7, 1, 1),
                        at(pattern, "pattern x2", 20, 150, 2, 40, 1, 7, 15),
                        at(pattern, "pattern x1 over x2", 60, 170, 1, 37, 23),
                        magnified(random("clipped x4", 20, 20, 5), pageWidth - 40, pageHeight - 40, 4, 21, 3),
                        // Edges that cut through a magnified source pixel: right, bottom, left.
                        magnified(random("cut mid-pixel at the right x3", 5, 5, 6), pageWidth - 10, 20, 3, 5, 2),
                        magnified(random("cut mid-pixel at the bottom x3", 4, 4, 7), 30, pageHeight - 7, 3, 4, 4),
                        magnified(random("cut mid-pixel at the left x3", 5, 5, 8), -4, 10, 3, 6, 1, 4)));
    }

    /** Prints the plan as one document; throws at the first call that fails. */
    static void print() {
        check(NativePrinterJob.getPageWidth() == PAGE_WIDTH && NativePrinterJob.getPageHeight() == PAGE_HEIGHT,
                "the test printer is " + PAGE_WIDTH + " x " + PAGE_HEIGHT + ", got "
                        + NativePrinterJob.getPageWidth() + " x " + NativePrinterJob.getPageHeight());
        print(DOC_NAME, PAGE_WIDTH, PAGE_HEIGHT);
    }

    /** Prints the plan for a page of this size as one document named docName. */
    static void print(String docName, int pageWidth, int pageHeight) {
        check(NativePrinterJob.startDoc(docName), "startDoc");
        List<List<Image>> plan = pages(pageWidth, pageHeight);
        ByteBuffer buffer = ByteBuffer.allocateDirect(largestChunkBytes(plan));
        for (List<Image> page : plan) {
            check(NativePrinterJob.startPage(), "startPage");
            for (Image image : page) {
                check(NativePrinterJob.prepareDrawing(image.srcWidth, image.srcHeight, image.left, image.top,
                        image.width, image.height) == 1, "prepareDrawing " + image.name);
                feed(image, buffer);
            }
            check(NativePrinterJob.endPage(), "endPage");
        }
        check(NativePrinterJob.endDoc(), "endDoc");
    }

    private static void feed(Image image, ByteBuffer buffer) {
        int row = 0;
        for (int c = 0; row < image.fedRows; c = (c + 1) % image.chunks.length) {
            int rows = Math.min(image.chunks[c], image.fedRows - row);
            boolean last = row + rows == image.srcHeight;
            buffer.clear();
            for (int r = 0; r < rows; r++) {
                buffer.put(image.bgr, (row + r) * image.srcWidth * 3, image.srcWidth * 3);
                pad(buffer, image.pitch * 3 - image.srcWidth * 3); // padding the library must skip
            }
            int surplus = last ? image.surplusRows : 0;
            pad(buffer, surplus * image.pitch * 3);
            // The buffer's position now lies at the chunk's end: the library reads from byte 0 regardless.
            check(NativePrinterJob.drawBytes(buffer, image.pitch, rows + surplus),
                    "drawBytes " + image.name + " rows " + row + "+" + (rows + surplus));
            row += rows;
        }
    }

    /** Bytes that must never reach the page. */
    private static void pad(ByteBuffer buffer, int bytes) {
        for (int i = 0; i < bytes; i++) {
            buffer.put((byte) 0xA5);
        }
    }

    private static int largestChunkBytes(List<List<Image>> plan) {
        int bytes = 1;
        for (List<Image> page : plan) {
            for (Image image : page) {
                for (int rows : image.chunks) {
                    bytes = Math.max(bytes, (Math.min(rows, image.srcHeight) + image.surplusRows) * image.pitch * 3);
                }
            }
        }
        return bytes;
    }

    /** The whole page as it must print: white, with the page's images painted in order, clipped. */
    static int[] expectedPage(List<Image> page) {
        return expectedPage(page, PAGE_WIDTH, PAGE_HEIGHT);
    }

    /** The same for a page of this size. */
    static int[] expectedPage(List<Image> page, int pageWidth, int pageHeight) {
        int[] rgb = new int[pageWidth * pageHeight];
        java.util.Arrays.fill(rgb, 0xFFFFFF);
        for (Image image : page) {
            if (!image.prints()) {
                continue;
            }
            for (int dy = 0; dy < image.printedHeight(); dy++) {
                int y = image.top + dy;
                for (int dx = 0; dx < image.printedWidth(); dx++) {
                    int x = image.left + dx;
                    if (x >= 0 && x < pageWidth && y >= 0 && y < pageHeight) {
                        rgb[y * pageWidth + x] = image.expectedRgb(dx, dy);
                    }
                }
            }
        }
        return rgb;
    }

    /** Which image of the page should have printed pixel (x, y): for failure messages. */
    static String ownerOf(List<Image> page, int x, int y) {
        String owner = "white paper";
        for (Image image : page) {
            if (image.prints() && x >= image.left && x < image.left + image.printedWidth()
                    && y >= image.top && y < image.top + image.printedHeight()) {
                owner = image.name + " at (" + (x - image.left) + "," + (y - image.top) + ")";
            }
        }
        return owner;
    }

    private static Image random(String name, int width, int height, long seed) {
        byte[] bgr = new byte[width * height * 3];
        new Random(seed).nextBytes(bgr);
        return new Image(name, width, height, bgr, 0, 0, width, height, width, height);
    }

    private static Image greyLevels() {
        byte[] bgr = new byte[256 * 3];
        for (int i = 0; i < bgr.length; i++) {
            bgr[i] = (byte) (i / 3);
        }
        return new Image("grey levels 16x16", 16, 16, bgr, 0, 0, 16, 16, 16, 16);
    }

    private static Image at(Image source, String name, int left, int top, int magnify, int pitch, int... chunks) {
        return new Image(name, source.srcWidth, source.srcHeight, source.bgr, left, top,
                magnify * source.srcWidth, magnify * source.srcHeight, pitch, chunks);
    }

    private static Image magnified(Image source, int left, int top, int magnify, int pitch, int... chunks) {
        return at(source, source.name, left, top, magnify, pitch, chunks);
    }

    private static Image constant(String name, int srcWidth, int srcHeight, int blue, int green, int red,
                                  int left, int top, int width, int height, int pitch, int... chunks) {
        byte[] bgr = new byte[srcWidth * srcHeight * 3];
        for (int i = 0; i < bgr.length; i += 3) {
            bgr[i] = (byte) blue;
            bgr[i + 1] = (byte) green;
            bgr[i + 2] = (byte) red;
        }
        return new Image(name, srcWidth, srcHeight, bgr, left, top, width, height, pitch, chunks);
    }

    private static void check(boolean ok, String what) {
        if (!ok) {
            throw new IllegalStateException(what + " failed");
        }
    }
}
