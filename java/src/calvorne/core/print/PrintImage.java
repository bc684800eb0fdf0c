/*
 * Command-line program: prints one image (PNG or JPEG) on the default printer,
 * fitted into the printable area at its own aspect ratio and centred, or the
 * built-in test chart when no file is named.
 *
 * It is also the smallest complete user of NativePrinterJob: the rows go to the
 * library as blue-green-red bytes through one reused direct buffer, a fixed
 * number of rows at a time, so memory use does not grow with the image.
 *
 * On Linux the printers are the library's stand-in, which writes each page as
 * a PNG file; the program lists the files that the job wrote.
 *
 * Usage: java -Djava.library.path=DIR calvorne.core.print.PrintImage [image]
 * Exit status: 0 printed, 1 printing failed, 2 bad usage or unreadable image.
 */
package calvorne.core.print;

import java.awt.image.BufferedImage;
import java.io.File;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.stream.Stream;
import javax.imageio.ImageIO;

public final class PrintImage {
    /** Rows per drawBytes call: small enough to keep the buffer small, large enough to be cheap. */
    static final int CHUNK_ROWS = 64;

    private PrintImage() {
    }

    public static void main(String[] args) {
        System.exit(run(args, System.out, System.err));
    }

    static int run(String[] args, PrintStream out, PrintStream err) {
        if (args.length > 1 || (args.length == 1 && args[0].startsWith("-"))) {
            err.println("usage: PrintImage [image.png|image.jpg]");
            return 2;
        }
        BufferedImage image;
        String docName;
        if (args.length == 0) {
            image = TestChart.render();
            docName = "Tarnwick test chart";
        } else {
            File file = new File(args[0]);
            try {
                image = ImageIO.read(file);
            } catch (IOException e) {
                image = null;
            }
            if (image == null) {
                err.println("print-image: cannot read " + file + " as a PNG or JPEG image");
                return 2;
            }
            docName = file.getName();
        }

        Path outputDir = standInOutputDir();
        Map<Path, Long> before = listPages(outputDir);
        try {
            String printer = print(image, docName);
            List<Path> pages = newPages(outputDir, before);
            if (pages.isEmpty()) {
                out.println("Printed 1 page(s) on " + printer + " (sent to the printer).");
            } else {
                out.println("Printed " + pages.size() + " page(s) on " + printer + ":");
                for (Path page : pages) {
                    out.println("  " + page);
                }
            }
            return 0;
        } catch (PrintFailure e) {
            err.println("print-image: " + e.getMessage());
            return 1;
        }
    }

    /** Prints the image on one page of a new document; returns the printer's name. */
    static String print(BufferedImage image, String docName) throws PrintFailure {
        int pageWidth = NativePrinterJob.getPageWidth();
        int pageHeight = NativePrinterJob.getPageHeight();
        if (pageWidth <= 0 || pageHeight <= 0) {
            throw new PrintFailure("no printer is available (page size " + pageWidth + " x " + pageHeight + ")");
        }
        String printer = NativePrinterJob.getPrinterName();
        int[] place = fit(image.getWidth(), image.getHeight(), pageWidth, pageHeight);

        if (!NativePrinterJob.startDoc(docName)) {
            throw new PrintFailure("the printer " + printer + " refused to start the document");
        }
        boolean ended = false;
        try {
            // endPage also when startPage failed: the library made the page object all the same.
            boolean started = NativePrinterJob.startPage();
            try {
                if (!started) {
                    throw new PrintFailure("the printer " + printer + " refused to start a page");
                }
                if (NativePrinterJob.prepareDrawing(image.getWidth(), image.getHeight(),
                        place[0], place[1], place[2], place[3]) == 0) {
                    throw new PrintFailure("cannot place a " + image.getWidth() + " x " + image.getHeight()
                            + " image at " + place[2] + " x " + place[3]);
                }
                streamRows(image);
            } finally {
                ended = NativePrinterJob.endPage();
            }
            if (!ended) {
                throw new PrintFailure("the printer " + printer + " refused the page");
            }
        } finally {
            if (!NativePrinterJob.endDoc() && ended) {
                throw new PrintFailure("the printer " + printer + " refused to end the document");
            }
        }
        return printer;
    }

    /**
     * The largest rectangle of the image's aspect ratio inside the page, centred:
     * {left, top, width, height} in printer pixels.
     */
    static int[] fit(int imageWidth, int imageHeight, int pageWidth, int pageHeight) {
        double scale = Math.min((double) pageWidth / imageWidth, (double) pageHeight / imageHeight);
        int width = Math.max(1, Math.min(pageWidth, (int) Math.floor(imageWidth * scale)));
        int height = Math.max(1, Math.min(pageHeight, (int) Math.floor(imageHeight * scale)));
        return new int[] {(pageWidth - width) / 2, (pageHeight - height) / 2, width, height};
    }

    /** Hands the image to the library CHUNK_ROWS rows at a time, through one direct buffer. */
    private static void streamRows(BufferedImage image) throws PrintFailure {
        int width = image.getWidth();
        int height = image.getHeight();
        int chunkRows = Math.max(1, Math.min(CHUNK_ROWS, Integer.MAX_VALUE / 3 / width)); // very wide images
        ByteBuffer chunk = ByteBuffer.allocateDirect(width * 3 * chunkRows);
        int[] argb = new int[width * chunkRows];
        for (int y = 0; y < height; y += chunkRows) {
            int rows = Math.min(chunkRows, height - y);
            image.getRGB(0, y, width, rows, argb, 0, width);
            chunk.clear();
            for (int i = 0; i < width * rows; i++) {
                putBgrOnWhite(chunk, argb[i]);
            }
            if (!NativePrinterJob.drawBytes(chunk, width, rows)) {
                throw new PrintFailure("the library refused image rows " + y + " to " + (y + rows - 1));
            }
        }
    }

    /** Paper is white: a translucent pixel is blended over white, then stored blue, green, red. */
    private static void putBgrOnWhite(ByteBuffer out, int argb) {
        int alpha = argb >>> 24;
        int red = (argb >> 16) & 0xFF;
        int green = (argb >> 8) & 0xFF;
        int blue = argb & 0xFF;
        if (alpha != 255) {
            red = (red * alpha + 255 * (255 - alpha) + 127) / 255;
            green = (green * alpha + 255 * (255 - alpha) + 127) / 255;
            blue = (blue * alpha + 255 * (255 - alpha) + 127) / 255;
        }
        out.put((byte) blue).put((byte) green).put((byte) red);
    }

    /** Where the Linux printer stand-in writes its pages (it reads the same variable). */
    static Path standInOutputDir() {
        String dir = System.getenv("TARNWICK_STANDIN_OUTPUT");
        return Paths.get(dir == null || dir.isEmpty() ? "tarnwick-pages" : dir).toAbsolutePath();
    }

    static Map<Path, Long> listPages(Path dir) {
        Map<Path, Long> pages = new HashMap<>();
        if (!Files.isDirectory(dir)) {
            return pages;
        }
        try (Stream<Path> files = Files.list(dir)) {
            files.filter(p -> p.getFileName().toString().endsWith(".png"))
                    .forEach(p -> pages.put(p, p.toFile().lastModified()));
        } catch (IOException e) {
            // An unreadable directory only means that the pages cannot be named.
        }
        return pages;
    }

    /** Page files that appeared or were rewritten since {@code before} was taken, in name order. */
    static List<Path> newPages(Path dir, Map<Path, Long> before) {
        List<Path> pages = new ArrayList<>();
        listPages(dir).forEach((page, modified) -> {
            Long old = before.get(page);
            if (old == null || !old.equals(modified)) {
                pages.add(page);
            }
        });
        pages.sort(null);
        return pages;
    }

    /** A step of the print job failed; the message says which. */
    static final class PrintFailure extends Exception {
        private static final long serialVersionUID = 1L;

        PrintFailure(String message) {
            super(message);
        }
    }
}
