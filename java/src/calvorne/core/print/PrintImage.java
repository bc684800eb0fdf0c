/*
 * Command-line program: prints image files, one on each page, each fitted into
 * the printable area at its own aspect ratio and centred, or the built-in test
 * chart when no file is named. --dialog shows the print dialog first and prints
 * the pages chosen there.
 *
 * It is also the smallest complete user of NativePrinterJob. An image is never
 * held whole: an ImageReader decodes it by bands of rows (a source region each;
 * a tall PNG of 8-bit RGB or RGBA goes through PngRows, which decodes each row
 * once), and the rows go to the library as blue-green-red bytes through one reused
 * direct buffer, so memory does not grow with the image. A job that takes more
 * than a second reports the rows fed on standard error, once a second.
 *
 * Before anything is printed every file is opened and its first band decoded,
 * so that a file that cannot be printed is named with the reason, and no job
 * is started for it.
 *
 * On Linux the printers are the library's stand-in, which writes each page as
 * a PNG file; the program lists the files that the job wrote.
 *
 * Usage: PrintImage [--dialog] [--] [image...]
 * Exit status: 0 printed, 1 printing failed, 2 bad usage or a file that cannot
 * be printed, 3 cancelled in the print dialog.
 */
package calvorne.core.print;

import java.awt.Rectangle;
import java.awt.color.ColorSpace;
import java.awt.image.BufferedImage;
import java.awt.image.ColorModel;
import java.awt.image.ComponentColorModel;
import java.awt.image.Raster;
import java.io.IOException;
import java.io.PrintStream;
import java.nio.ByteBuffer;
import java.nio.file.AccessDeniedException;
import java.nio.file.Files;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.Iterator;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import java.util.TreeSet;
import java.util.function.LongSupplier;
import java.util.stream.Stream;
import javax.imageio.ImageIO;
import javax.imageio.ImageReadParam;
import javax.imageio.ImageReader;
import javax.imageio.spi.IIORegistry;
import javax.imageio.spi.ImageReaderSpi;
import javax.imageio.stream.ImageInputStream;

public final class PrintImage {
    /** Rows per drawBytes call: small enough to keep the buffer small, large enough to be cheap. */
    static final int CHUNK_ROWS = 64;

    /**
     * Pixels decoded at a time (-Dprintimage.bandPixels=N sets another number). ImageIO's PNG and
     * JPEG readers decode every source region from the image's first row, so fewer, larger bands
     * cost less time; this bounds their memory.
     */
    static final int BAND_PIXELS = Math.max(1, Integer.getInteger("printimage.bandPixels", 16 << 20));

    static final int EXIT_PRINTED = 0;
    static final int EXIT_FAILED = 1;
    static final int EXIT_USAGE = 2;
    static final int EXIT_CANCELLED = 3;

    private PrintImage() {
    }

    public static void main(String[] args) {
        System.exit(run(args, System.out, System.err));
    }

    /** The command as the user typed it: the launchers say, else the plain java command. */
    static String command() {
        String command = System.getProperty("printimage.command");
        return command == null || command.isEmpty() ? "java " + PrintImage.class.getName() : command;
    }

    static String usage() {
        return "usage: " + command() + " [--dialog] [--] [image...]\n"
                + "  prints each image on a page of its own (the test chart when none is named);\n"
                + "  --dialog  shows the print dialog first and prints the pages chosen there;\n"
                + "  --        ends the options. Images: " + String.join(", ", readableFormats()) + ".";
    }

    static int run(String[] args, PrintStream out, PrintStream err) {
        String name = command();
        boolean dialog = false;
        List<String> files = new ArrayList<>();
        boolean options = true;
        for (String arg : args) {
            if (options && arg.equals("--")) {
                options = false;
            } else if (options && arg.equals("--dialog")) {
                dialog = true;
            } else if (options && (arg.equals("--help") || arg.equals("-h"))) {
                out.println(usage());
                return EXIT_PRINTED;
            } else if (options && arg.startsWith("-") && !arg.equals("-")) {
                err.println(name + ": unknown option " + arg + "\n" + usage());
                return EXIT_USAGE;
            } else {
                files.add(arg);
            }
        }

        List<ImageSource> sources = new ArrayList<>();
        try {
            if (files.isEmpty()) {
                sources.add(new ChartSource());
            }
            for (String file : files) {
                sources.add(FileSource.open(Paths.get(file)));
            }
            return print(sources, dialog, name, out, err);
        } catch (Unprintable e) {
            err.println(name + ": cannot print " + e.file + ": " + e.getMessage());
            return EXIT_USAGE;
        } finally {
            sources.forEach(ImageSource::close);
        }
    }

    private static int print(List<ImageSource> sources, boolean dialog, String name, PrintStream out,
                             PrintStream err) throws Unprintable {
        Path outputDir = standInOutputDir();
        Map<Path, Long> before = listPages(outputDir);
        int[] range = {1, sources.size()};
        int printed;
        String printer;
        try {
            if (dialog && !NativePrinterJob.printDialog(sources.size(), range)) {
                err.println(name + ": cancelled in the print dialog; nothing printed");
                return EXIT_CANCELLED;
            }
            int first = Math.max(1, range[0]);
            int last = Math.min(sources.size(), range[1]);
            if (first > last) {
                err.println(name + ": the pages chosen, " + range[0] + " to " + range[1] + ", are not among the "
                        + sources.size() + " of the document; nothing printed");
                return EXIT_USAGE;
            }
            printed = last - first + 1;
            printer = print(sources.subList(first - 1, last), documentName(sources),
                    new Progress(name, err, System::nanoTime));
        } catch (UnsatisfiedLinkError | NoClassDefFoundError e) {
            err.println(name + ": the tarnwick native library cannot be loaded: " + e.getMessage());
            err.println("  Point at it with -Djava.library.path=<folder of " + System.mapLibraryName("tarnwick")
                    + ">, or, with the tarnwick natives jar on the class path, -Dtarnwick.library=<file or folder>"
                    + " (for a launcher script: JDK_JAVA_OPTIONS='-Djava.library.path=<folder>').");
            return EXIT_FAILED;
        } catch (PrintFailure e) {
            err.println(name + ": " + e.getMessage());
            return EXIT_FAILED;
        }
        List<Path> pages = newPages(outputDir, before);
        if (pages.isEmpty()) {
            out.println("Printed " + printed + " page(s) on " + printer + " (sent to the printer).");
        } else {
            out.println("Printed " + pages.size() + " page(s) on " + printer + ":");
            for (Path page : pages) {
                out.println("  " + page);
            }
        }
        return EXIT_PRINTED;
    }

    private static String documentName(List<ImageSource> sources) {
        return sources.size() == 1 ? sources.get(0).name() : sources.get(0).name() + " and " + (sources.size() - 1)
                + " more";
    }

    /** Prints each source on a page of one new document; returns the printer's name. */
    static String print(List<ImageSource> pages, String docName, Progress progress)
            throws PrintFailure, Unprintable {
        int pageWidth = NativePrinterJob.getPageWidth();
        int pageHeight = NativePrinterJob.getPageHeight();
        if (pageWidth <= 0 || pageHeight <= 0) {
            throw new PrintFailure("no printer is available (page size " + pageWidth + " x " + pageHeight + ")");
        }
        String printer = NativePrinterJob.getPrinterName();
        long totalRows = 0;
        for (ImageSource page : pages) {
            totalRows += page.height();
        }
        progress.start(totalRows);

        if (!NativePrinterJob.startDoc(docName)) {
            throw new PrintFailure("the printer " + printer + " refused to start the document");
        }
        boolean ended = false;
        try {
            for (ImageSource image : pages) {
                ended = false;
                // endPage also when startPage failed: the library made the page object all the same.
                boolean started = NativePrinterJob.startPage();
                try {
                    if (!started) {
                        throw new PrintFailure("the printer " + printer + " refused to start a page");
                    }
                    int[] place = fit(image.width(), image.height(), pageWidth, pageHeight);
                    if (NativePrinterJob.prepareDrawing(image.width(), image.height(),
                            place[0], place[1], place[2], place[3]) == 0) {
                        throw new PrintFailure("cannot place a " + image.width() + " x " + image.height()
                                + " image at " + place[2] + " x " + place[3]);
                    }
                    streamRows(image, progress);
                } finally {
                    ended = NativePrinterJob.endPage();
                }
                if (!ended) {
                    throw new PrintFailure("the printer " + printer + " refused the page");
                }
            }
        } finally {
            if (!NativePrinterJob.endDoc() && ended) {
                throw new PrintFailure("the printer " + printer + " refused to end the document");
            }
        }
        progress.finish();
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

    /** Rows of a band: as many as BAND_PIXELS allows, at least one. */
    static int bandRows(int width, int height) {
        return Math.max(1, Math.min(height, BAND_PIXELS / width));
    }

    /** Hands the image to the library band by band, CHUNK_ROWS rows at a time, through one direct buffer. */
    private static void streamRows(ImageSource image, Progress progress) throws PrintFailure, Unprintable {
        int width = image.width();
        int height = image.height();
        int chunkRows = Math.max(1, Math.min(CHUNK_ROWS, Integer.MAX_VALUE / 3 / width)); // very wide images
        ByteBuffer chunk = ByteBuffer.allocateDirect(width * 3 * chunkRows);
        int[] argb = new int[width * chunkRows];
        int bandRows = bandRows(width, height);
        for (int bandTop = 0; bandTop < height; bandTop += bandRows) {
            BufferedImage band = image.band(bandTop, Math.min(bandRows, height - bandTop));
            for (int y = 0; y < band.getHeight(); y += chunkRows) {
                int rows = Math.min(chunkRows, band.getHeight() - y);
                argbRows(band, y, rows, argb);
                chunk.clear();
                for (int i = 0; i < width * rows; i++) {
                    putBgrOnWhite(chunk, argb[i]);
                }
                if (!NativePrinterJob.drawBytes(chunk, width, rows)) {
                    throw new PrintFailure("the library refused image rows " + (bandTop + y) + " to "
                            + (bandTop + y + rows - 1));
                }
                progress.fed(rows);
            }
        }
    }

    /**
     * Rows of a band as ARGB. A grey image is read by its samples: ImageIO gives grey PNG and JPEG
     * images a linear grey colour space, and its conversion to RGB would print every grey lighter
     * than the file holds it (a sample of 128 as 188).
     */
    static void argbRows(BufferedImage band, int top, int rows, int[] argb) {
        int width = band.getWidth();
        ColorModel model = band.getColorModel();
        if (!(model instanceof ComponentColorModel) || model.getColorSpace().getType() != ColorSpace.TYPE_GRAY
                || model.isAlphaPremultiplied() || model.getNumComponents() != (model.hasAlpha() ? 2 : 1)) {
            band.getRGB(0, top, width, rows, argb, 0, width);
            return;
        }
        Raster raster = band.getRaster();
        int channels = raster.getNumBands();
        int greyMax = (1 << model.getComponentSize(0)) - 1;
        int alphaMax = model.hasAlpha() ? (1 << model.getComponentSize(1)) - 1 : 0;
        int[] samples = new int[width * channels];
        for (int row = 0; row < rows; row++) {
            raster.getPixels(0, top + row, width, 1, samples);
            for (int x = 0; x < width; x++) {
                int grey = to8Bits(samples[x * channels], greyMax);
                int alpha = alphaMax == 0 ? 255 : to8Bits(samples[x * channels + 1], alphaMax);
                argb[row * width + x] = alpha << 24 | grey << 16 | grey << 8 | grey;
            }
        }
    }

    private static int to8Bits(int sample, int max) {
        return max == 255 ? sample : (int) ((sample * 255L + max / 2) / max);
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

    /** The formats that this JVM's ImageIO reads, one name each (BMP, GIF, JPEG, PNG, ...). */
    static List<String> readableFormats() {
        TreeSet<String> names = new TreeSet<>();
        Iterator<ImageReaderSpi> readers = IIORegistry.getDefaultInstance()
                .getServiceProviders(ImageReaderSpi.class, true);
        while (readers.hasNext()) {
            String longest = "";
            for (String format : readers.next().getFormatNames()) {
                if (format.length() > longest.length()) {
                    longest = format;
                }
            }
            if (!longest.isEmpty()) {
                names.add(longest.toUpperCase(Locale.ROOT));
            }
        }
        return new ArrayList<>(names);
    }

    /** An image of a page: its size and its rows, a band at a time. */
    interface ImageSource {
        String name();

        int width();

        int height();

        BufferedImage band(int top, int rows) throws Unprintable;

        default void close() {
        }
    }

    /** The built-in test chart, drawn in memory (it is small). */
    static final class ChartSource implements ImageSource {
        private final BufferedImage chart = TestChart.render();

        @Override
        public String name() {
            return "Tarnwick test chart";
        }

        @Override
        public int width() {
            return chart.getWidth();
        }

        @Override
        public int height() {
            return chart.getHeight();
        }

        @Override
        public BufferedImage band(int top, int rows) {
            return chart.getSubimage(0, top, chart.getWidth(), rows);
        }
    }

    /** An image file, decoded by ImageIO one source region (band of rows) at a time. */
    static final class FileSource implements ImageSource {
        private final Path file;
        private final ImageInputStream input;
        private final ImageReader reader;
        private final String format;
        private final int width;
        private final int height;
        private BufferedImage firstBand;
        /** The rows of a PNG taller than a band, decoded once each; null: ImageIO's source regions. */
        private PngRows png;

        private FileSource(Path file, ImageInputStream input, ImageReader reader) throws IOException {
            this.file = file;
            this.input = input;
            this.reader = reader;
            this.format = reader.getFormatName().toUpperCase(Locale.ROOT);
            this.width = reader.getWidth(0);
            this.height = reader.getHeight(0);
        }

        /** Opens the file and decodes its first band; the reason when it cannot be printed. */
        static FileSource open(Path file) throws Unprintable {
            if (Files.isDirectory(file)) {
                throw new Unprintable(file, "it is a folder, not an image file");
            }
            try {
                // Opened first for its reason: ImageIO says only that it cannot make a stream.
                Files.newInputStream(file).close();
            } catch (NoSuchFileException e) {
                throw new Unprintable(file, "no such file");
            } catch (AccessDeniedException e) {
                throw new Unprintable(file, "not readable (permission denied)");
            } catch (IOException e) {
                throw new Unprintable(file, "not readable (" + e.getMessage() + ")");
            }
            ImageInputStream input = null;
            FileSource source = null;
            boolean opened = false;
            try {
                input = ImageIO.createImageInputStream(file.toFile());
                if (input == null) {
                    throw new Unprintable(file, "ImageIO cannot open it as a stream");
                }
                Iterator<ImageReader> readers = ImageIO.getImageReaders(input);
                if (!readers.hasNext()) {
                    throw new Unprintable(file, "not an image in a format that ImageIO reads ("
                            + String.join(", ", readableFormats()) + ")");
                }
                ImageReader reader = readers.next();
                reader.setInput(input, true, true);
                source = new FileSource(file, input, reader);
                if (source.width < 1 || source.height < 1) {
                    throw new Unprintable(file, "the " + source.format + " image has no pixels");
                }
                int rows = bandRows(source.width, source.height);
                if (rows < source.height && source.format.equals("PNG")) {
                    source.png = PngRows.open(file);
                    if (source.png != null && (source.png.width != source.width || source.png.height != source.height)) {
                        source.png.close();
                        source.png = null;
                    }
                }
                source.firstBand = source.decode(0, rows);
                opened = true;
                return source;
            } catch (IOException e) {
                throw new Unprintable(file, "a damaged or unsupported " + (source == null ? "" : source.format + " ")
                        + "image: " + causes(e));
            } finally {
                if (!opened && source != null) {
                    source.close();
                } else if (!opened && input != null) {
                    closeQuietly(input);
                }
            }
        }

        private BufferedImage decode(int top, int rows) throws Unprintable, IOException {
            ImageReadParam param = reader.getDefaultReadParam();
            param.setSourceRegion(new Rectangle(0, top, width, rows));
            try {
                return png != null ? png.next(rows) : reader.read(0, param);
            } catch (OutOfMemoryError e) {
                throw tooLarge(rows, String.valueOf(e.getMessage()));
            } catch (IOException e) {
                // Some readers hand the OutOfMemoryError on as the cause of an IIOException.
                for (Throwable cause = e.getCause(); cause != null; cause = cause.getCause()) {
                    if (cause instanceof OutOfMemoryError) {
                        throw tooLarge(rows, causes(e));
                    }
                }
                throw e;
            }
        }

        private Unprintable tooLarge(int rows, String imageIoReason) {
            return new Unprintable(file, "too large for memory: decoding " + rows + " row(s) of " + width
                    + " pixels of this " + format + " image ran out of Java heap (ImageIO: " + imageIoReason
                    + "); give the JVM more with -Xmx");
        }

        @Override
        public String name() {
            return file.getFileName().toString();
        }

        @Override
        public int width() {
            return width;
        }

        @Override
        public int height() {
            return height;
        }

        @Override
        public BufferedImage band(int top, int rows) throws Unprintable {
            if (top == 0 && firstBand != null && firstBand.getHeight() == rows) {
                BufferedImage band = firstBand;
                firstBand = null; // decoded once; let it go
                return band;
            }
            try {
                return decode(top, rows);
            } catch (IOException e) {
                throw new Unprintable(file, "rows " + top + " to " + (top + rows - 1) + " of the " + format
                        + " image cannot be decoded: " + causes(e));
            }
        }

        @Override
        public void close() {
            reader.dispose();
            closeQuietly(input);
            if (png != null) {
                try {
                    png.close();
                } catch (IOException e) {
                    // Only read from: nothing is lost.
                }
            }
        }

        private static void closeQuietly(ImageInputStream input) {
            try {
                input.close();
            } catch (IOException e) {
                // Only read from: nothing is lost.
            }
        }
    }

    /** An exception's message and those of its causes: ImageIO puts the real reason in the cause. */
    static String causes(Throwable e) {
        List<String> messages = new ArrayList<>();
        for (Throwable cause = e; cause != null && messages.size() < 8; cause = cause.getCause()) {
            String message = cause.getMessage() == null ? cause.getClass().getSimpleName() : cause.getMessage();
            messages.add(message.replaceAll("[:\\s]+$", "")); // "Caught exception during read: "
        }
        return String.join(": ", messages);
    }

    /**
     * Rows fed of the job's total on standard error, once a second at most, and only for a job
     * that has taken more than a second: a quick job prints nothing.
     */
    static final class Progress {
        private static final long SECOND = 1_000_000_000L;
        private final String name;
        private final PrintStream err;
        private final LongSupplier clock;
        private long start;
        private long lastReport;
        private long total;
        private long fed;
        private long reportedFed = -1;

        Progress(String name, PrintStream err, LongSupplier clock) {
            this.name = name;
            this.err = err;
            this.clock = clock;
        }

        void start(long totalRows) {
            total = totalRows;
            start = clock.getAsLong();
            lastReport = start;
        }

        void fed(long rows) {
            fed += rows;
            long now = clock.getAsLong();
            if (now - start > SECOND && now - lastReport >= SECOND) {
                report();
                lastReport = now;
            }
        }

        void finish() {
            if (reportedFed >= 0 && reportedFed != fed) {
                report(); // the last line says that every row went
            }
        }

        private void report() {
            err.println(name + ": " + fed + " of " + total + " rows fed");
            reportedFed = fed;
        }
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

    /** A file that cannot be printed; the message says why. */
    static final class Unprintable extends Exception {
        private static final long serialVersionUID = 1L;
        final transient Path file;

        Unprintable(Path file, String reason) {
            super(reason);
            this.file = file;
        }
    }
}
