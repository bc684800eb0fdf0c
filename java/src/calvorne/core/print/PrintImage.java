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
 * No sheet is spent without a word. Before the job every file is checked as far
 * as it can be without decoding its pixels: it is there and readable, ImageIO
 * reads its format, its size fits the heap, and a PNG or JPEG file is whole
 * (ImageFiles); the files are then printed one at a time, each opened and its
 * first band decoded just before its page starts, and let go when the page ends.
 * A file that fails before its page starts gets no page; one that fails after
 * (damaged further on, or a decoder's warning) ends its page as printed so far,
 * the rest of the page left blank; either way the reason is named, the other
 * files still print, and the summary names what was printed and what was not.
 *
 * On Linux the library prints through CUPS; its stand-in, the virtual printer
 * of the tests and of a quick look, writes each page as a PNG file, and then
 * the program lists the files that the job wrote.
 *
 * Usage: PrintImage [--dialog] [--] [image...]
 * Exit status: 0 printed, 1 printing failed, 2 bad usage or a file not printed
 * (or printed in part), 3 cancelled in the print dialog.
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

        Report report = new Report(name, out, err);
        try {
            return run(files, dialog, report);
        } catch (OutOfMemoryError e) {
            // Every size is checked against the heap first; this is what those checks missed.
            err.println(name + ": ran out of Java heap (" + e.getMessage() + "); give the JVM more with -Xmx");
            report.summary();
            return EXIT_FAILED;
        }
    }

    private static int run(List<String> files, boolean dialog, Report report) {
        List<Planned> pages = new ArrayList<>();
        if (files.isEmpty()) {
            pages.add(new ChartSource());
        }
        for (String file : files) {
            try {
                pages.add(FileSource.check(file));
            } catch (Unprintable e) {
                report.notPrinted(e);
            }
        }
        int status = pages.isEmpty() ? EXIT_PRINTED : print(pages, dialog, report);
        report.summary();
        return status == EXIT_PRINTED && report.failed() ? EXIT_USAGE : status;
    }

    private static int print(List<Planned> pages, boolean dialog, Report report) {
        String name = report.name;
        PrintStream err = report.err;
        Path outputDir = standInOutputDir();
        Map<Path, Long> before = listPages(outputDir);
        int[] range = {1, pages.size()};
        try {
            String noDialog = dialog ? whyNoDialog(System.getenv()) : null;
            if (noDialog != null) {
                err.println(name + ": no print dialog: " + noDialog + "; nothing printed");
                return EXIT_FAILED;
            }
            if (dialog && !NativePrinterJob.printDialog(pages.size(), range)) {
                err.println(name + ": cancelled in the print dialog; nothing printed");
                return EXIT_CANCELLED;
            }
            int first = Math.max(1, range[0]);
            int last = Math.min(pages.size(), range[1]);
            if (first > last) {
                err.println(name + ": the pages chosen, " + range[0] + " to " + range[1] + ", are not among the "
                        + pages.size() + " of the document; nothing printed");
                return EXIT_USAGE;
            }
            print(pages.subList(first - 1, last), documentName(pages), report,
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
        } finally {
            report.pageFiles = newPages(outputDir, before);
        }
        return EXIT_PRINTED;
    }

    /** The CUPS destination that the environment names, as lp reads it, and how to list them; or nothing. */
    private static String namedDestination() {
        if (!"gtk".equals(System.getProperty("printimage.dialogs"))) {
            return "";
        }
        for (String variable : List.of("LPDEST", "PRINTER")) {
            String value = System.getenv(variable);
            if (value != null && !value.isEmpty() && !(variable.equals("PRINTER") && value.equals("lp"))) {
                return ": " + variable + " names " + value + " (lpstat -e lists the CUPS queues)";
            }
        }
        return "";
    }

    /**
     * Why the print dialog cannot be shown, or null when it may be. The build over CUPS
     * (whose launcher says -Dprintimage.dialogs=gtk) shows GTK's dialog on the desktop's
     * display; without one the library answers as if the user had cancelled.
     */
    static String whyNoDialog(Map<String, String> env) {
        if (!"gtk".equals(System.getProperty("printimage.dialogs"))) {
            return null;
        }
        boolean display = !env.getOrDefault("DISPLAY", "").isEmpty() || !env.getOrDefault("WAYLAND_DISPLAY", "").isEmpty();
        return display ? null : "no display to show it on (DISPLAY and WAYLAND_DISPLAY are not set)";
    }

    private static String documentName(List<Planned> pages) {
        return pages.size() == 1 ? pages.get(0).name() : pages.get(0).name() + " and " + (pages.size() - 1)
                + " more";
    }

    /**
     * Prints each source on a page of one new document, one source open at a time. The document
     * starts with the first page that can be printed: when none can, the library is not called.
     */
    static void print(List<Planned> pages, String docName, Report report, Progress progress) throws PrintFailure {
        long totalRows = 0;
        for (Planned page : pages) {
            totalRows += page.height();
        }
        progress.start(totalRows);
        Feeder feeder = new Feeder();
        int pageWidth = 0;
        int pageHeight = 0;
        String printer = null;
        boolean started = false;
        boolean ended = true;
        try {
            for (Planned page : pages) {
                ImageSource image;
                try {
                    image = page.open(feeder);
                } catch (Unprintable e) {
                    report.notPrinted(e);
                    progress.drop(page.height());
                    continue;
                }
                try {
                    if (!started) {
                        pageWidth = NativePrinterJob.getPageWidth();
                        pageHeight = NativePrinterJob.getPageHeight();
                        if (pageWidth <= 0 || pageHeight <= 0) {
                            throw new PrintFailure("no printer is available (page size " + pageWidth + " x "
                                    + pageHeight + ")" + namedDestination());
                        }
                        printer = NativePrinterJob.getPrinterName();
                        report.printer = printer;
                        if (!NativePrinterJob.startDoc(docName)) {
                            throw new PrintFailure("the printer " + printer + " refused to start the document");
                        }
                        started = true;
                    }
                    ended = false;
                    printPage(image, pageWidth, pageHeight, printer, feeder, report, progress);
                    ended = true;
                } finally {
                    image.close();
                }
            }
        } finally {
            if (started && !NativePrinterJob.endDoc() && ended) {
                throw new PrintFailure("the printer " + printer + " refused to end the document");
            }
        }
        progress.finish();
    }

    /**
     * Prints one image on a page of its own. When its rows cannot all be decoded, the rows fed so
     * far stay on the page, the rest is fed as paper (the library puts a band on the page only when
     * it is full or the image ends), and the page ends: printed in part, and reported.
     */
    private static void printPage(ImageSource image, int pageWidth, int pageHeight, String printer, Feeder feeder,
                                  Report report, Progress progress) throws PrintFailure {
        Unprintable damage = null;
        boolean ended;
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
            feeder.rows = 0;
            try {
                streamRows(image, feeder, progress);
            } catch (Unprintable e) {
                damage = e;
                feeder.paper(image.width(), image.height() - feeder.rows, progress);
            }
        } finally {
            ended = NativePrinterJob.endPage();
        }
        if (!ended) {
            throw new PrintFailure("the printer " + printer + " refused the page");
        }
        report.printed(image, damage, feeder.fedOfImage);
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

    /** Rows a drawBytes call: CHUNK_ROWS, fewer for very wide images. */
    static int chunkRows(int width) {
        return Math.max(1, Math.min(CHUNK_ROWS, Integer.MAX_VALUE / 3 / width));
    }

    /** Hands the image to the library band by band, a chunk of rows at a time, through the feeder. */
    private static void streamRows(ImageSource image, Feeder feeder, Progress progress)
            throws PrintFailure, Unprintable {
        int height = image.height();
        for (int bandTop = 0; bandTop < height; ) {
            BufferedImage band = image.band(bandTop, Math.min(image.bandRows(), height - bandTop));
            int rows = band.getHeight(); // fewer where the heap ran short
            feeder.feed(band, bandTop, progress);
            band = null; // let it go before the next one is decoded
            bandTop += rows;
        }
    }

    /**
     * The rows of the images on their way to the library: one direct buffer of blue-green-red
     * rows and one array of ARGB rows, kept from page to page and grown for a wider image.
     */
    static final class Feeder {
        private ByteBuffer chunk;
        private int[] argb;
        private int width;
        private int chunkRows;
        /** Rows of the current image fed so far (paper included), and those of the image itself. */
        int rows;
        int fedOfImage;

        /** Bytes of memory a pixel of a chunk takes: 4 as ARGB, 3 as blue, green, red. */
        static final int BYTES_PER_PIXEL = 7;

        /** Bytes that the buffers hold now. */
        long bytes() {
            return (chunk == null ? 0 : chunk.capacity()) + (argb == null ? 0 : 4L * argb.length);
        }

        /** Makes room for {@code chunkRows} rows of {@code width} pixels. */
        void reserve(int width, int chunkRows) {
            this.width = width;
            this.chunkRows = chunkRows;
            rows = 0;
            fedOfImage = 0;
            int pixels = width * chunkRows;
            if (argb == null || argb.length < pixels) {
                argb = null;
                argb = new int[pixels];
            }
            if (chunk == null || chunk.capacity() < pixels * 3) {
                chunk = null;
                chunk = ByteBuffer.allocateDirect(pixels * 3);
            }
        }

        void feed(BufferedImage band, int bandTop, Progress progress) throws PrintFailure {
            for (int y = 0; y < band.getHeight(); y += chunkRows) {
                int count = Math.min(chunkRows, band.getHeight() - y);
                argbRows(band, y, count, argb);
                chunk.clear();
                for (int i = 0; i < width * count; i++) {
                    putBgrOnWhite(chunk, argb[i]);
                }
                draw(count, bandTop + y, progress);
                fedOfImage = rows;
            }
        }

        /** Feeds {@code count} rows of white paper. */
        void paper(int width, int count, Progress progress) throws PrintFailure {
            for (int done = 0; done < count; ) {
                int n = Math.min(chunkRows, count - done);
                chunk.clear();
                for (int i = 0; i < width * n * 3; i++) {
                    chunk.put((byte) 0xFF);
                }
                draw(n, rows, progress);
                done += n;
            }
        }

        private void draw(int count, int top, Progress progress) throws PrintFailure {
            if (!NativePrinterJob.drawBytes(chunk, width, count)) {
                throw new PrintFailure("the library refused image rows " + top + " to " + (top + count - 1));
            }
            rows += count;
            progress.fed(count);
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

    /** A page of the job before it is printed: its image's name and size, and the way to open it. */
    interface Planned {
        String name();

        int width();

        int height();

        /** Opens the image for its page, with its first band decoded and the feeder's room made. */
        ImageSource open(Feeder feeder) throws Unprintable;
    }

    /** An image of a page: its size and its rows, a band at a time. */
    interface ImageSource {
        String name();

        int width();

        int height();

        /** Rows of each band. */
        int bandRows();

        BufferedImage band(int top, int rows) throws Unprintable;

        default void close() {
        }
    }

    /** The built-in test chart, drawn in memory (it is small). */
    static final class ChartSource implements ImageSource, Planned {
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
        public int bandRows() {
            return chart.getHeight();
        }

        @Override
        public ImageSource open(Feeder feeder) {
            feeder.reserve(width(), chunkRows(width()));
            return this;
        }

        @Override
        public BufferedImage band(int top, int rows) {
            return chart.getSubimage(0, top, chart.getWidth(), rows);
        }
    }

    /**
     * What a band of an image costs in memory, and how many rows a band and a chunk can have in the
     * heap that is free: the decoded band, the decoder's own rows, the feeder's chunk.
     */
    static final class MemoryPlan {
        final long fixedBytes;
        final long bandRowBytes;
        final long chunkRowBytes;
        int bandRows;
        int chunkRows;
        long freeBytes;

        /**
         * @param width pixels a row
         * @param bandBytesPerPixel bytes a pixel of a decoded band
         * @param decoderBytes what the decoder holds besides the band
         */
        MemoryPlan(int width, long bandBytesPerPixel, long decoderBytes) {
            fixedBytes = decoderBytes;
            bandRowBytes = width * bandBytesPerPixel;
            chunkRowBytes = (long) width * Feeder.BYTES_PER_PIXEL;
        }

        /**
         * Fits the rows wanted into half the free heap (and of what the feeder holds
         * now, which it reuses or lets go), collecting garbage once when they do not fit; false
         * when not even one row of a band and one of a chunk fit.
         */
        boolean fit(int wantBand, int wantChunk, long reusable) {
            long want = fixedBytes + bandRowBytes * wantBand + chunkRowBytes * wantChunk;
            long budget = budget(reusable);
            if (want > budget) {
                System.gc();
                budget = budget(reusable);
            }
            bandRows = wantBand;
            chunkRows = wantChunk;
            if (want <= budget) {
                return true;
            }
            long left = budget - fixedBytes - bandRowBytes - chunkRowBytes;
            if (left < 0) {
                return false;
            }
            chunkRows = (int) Math.min(wantChunk, 1 + left / 2 / chunkRowBytes);
            left -= (chunkRows - 1) * chunkRowBytes;
            bandRows = (int) Math.min(wantBand, 1 + left / bandRowBytes);
            return true;
        }

        private long budget(long reusable) {
            Runtime runtime = Runtime.getRuntime();
            freeBytes = runtime.maxMemory() - runtime.totalMemory() + runtime.freeMemory();
            long usable = freeBytes + reusable;
            // Half: a band is one large array, which needs a free run of the heap of its own size.
            return (usable < 0 ? Long.MAX_VALUE : usable) / 2; // maxMemory is Long.MAX_VALUE without a limit
        }

        long oneRowBytes() {
            return fixedBytes + bandRowBytes + chunkRowBytes;
        }
    }

    /** A file that passed the checks before the job: its name as given, its path, format and size. */
    static final class CheckedFile implements Planned {
        final String name;
        final Path path;
        final int width;
        final int height;

        CheckedFile(String name, Path path, int width, int height) {
            this.name = name;
            this.path = path;
            this.width = width;
            this.height = height;
        }

        @Override
        public String name() {
            return path.getFileName() == null ? name : path.getFileName().toString();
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
        public ImageSource open(Feeder feeder) throws Unprintable {
            return FileSource.open(name, path, feeder);
        }
    }

    /** An image file, decoded by ImageIO one source region (band of rows) at a time. */
    static final class FileSource implements ImageSource {
        private final String name;
        private final Path file;
        private final ImageInputStream input;
        private final ImageReader reader;
        private final String format;
        private final int width;
        private final int height;
        /** What the decoder said of the rows it decoded last: a warning means that they are damaged. */
        private final List<String> warnings = new ArrayList<>();
        private int bandRows;
        private BufferedImage firstBand;
        /** The rows of a PNG taller than a band, decoded once each; null: ImageIO's source regions. */
        private PngRows png;

        private FileSource(String name, Path file, ImageInputStream input, ImageReader reader) throws IOException {
            this.name = name;
            this.file = file;
            this.input = input;
            this.reader = reader;
            this.format = reader.getFormatName().toUpperCase(Locale.ROOT);
            this.width = reader.getWidth(0);
            this.height = reader.getHeight(0);
            reader.addIIOReadWarningListener((source, warning) -> warnings.add(warning));
        }

        /**
         * Checks the file as far as that can be done without decoding its pixels: it is there and
         * readable, ImageIO reads its format, its header's size has pixels and fits the heap, and it
         * is whole; the reason when it cannot be printed.
         */
        static CheckedFile check(String name) throws Unprintable {
            Path file = ImageFiles.resolve(name);
            FileSource source = reader(name, file);
            try {
                source.memoryPlan(0);
                String damage = ImageFiles.damage(file, source.format);
                if (damage != null) {
                    throw new Unprintable(name, "a damaged " + source.format + " image: " + damage);
                }
                return new CheckedFile(name, file, source.width, source.height);
            } catch (IOException e) {
                throw new Unprintable(name, "not readable (" + causes(e) + ")");
            } finally {
                source.close();
            }
        }

        /** Opens the file for its page: its bands planned for the heap free now, its first band decoded. */
        static FileSource open(String name, Path file, Feeder feeder) throws Unprintable {
            FileSource source = reader(name, file);
            boolean opened = false;
            try {
                source.plan(feeder);
                source.firstBand = source.decodeFitting(0, source.bandRows);
                opened = true;
                return source;
            } catch (IOException e) {
                throw new Unprintable(name, "a damaged or unsupported " + source.format + " image: " + causes(e));
            } catch (OutOfMemoryError e) {
                throw source.tooLarge(String.valueOf(e.getMessage()));
            } finally {
                if (!opened) {
                    source.close();
                }
            }
        }

        /** The file's reader, at its header: the reason when there is none. */
        private static FileSource reader(String name, Path file) throws Unprintable {
            if (Files.isDirectory(file)) {
                throw new Unprintable(name, "it is a folder, not an image file");
            }
            try {
                // Opened first for its reason: ImageIO says only that it cannot make a stream.
                Files.newInputStream(file).close();
            } catch (NoSuchFileException e) {
                throw new Unprintable(name, "no such file"
                        + (name.indexOf('\ufffd') >= 0 ? ImageFiles.localeHint() : ""));
            } catch (AccessDeniedException e) {
                throw new Unprintable(name, "not readable (permission denied)");
            } catch (IOException e) {
                throw new Unprintable(name, "not readable (" + e.getMessage() + ")");
            }
            ImageInputStream input = null;
            FileSource source = null;
            try {
                input = new ImageFiles.PathImageInputStream(file);
                Iterator<ImageReader> readers = ImageIO.getImageReaders(input);
                if (!readers.hasNext()) {
                    throw new Unprintable(name, "not an image in a format that ImageIO reads ("
                            + String.join(", ", readableFormats()) + ")");
                }
                ImageReader reader = readers.next();
                reader.setInput(input, true, true);
                source = new FileSource(name, file, input, reader);
                if (source.width < 1 || source.height < 1) {
                    throw new Unprintable(name, "the " + source.format + " image has no pixels");
                }
                return source;
            } catch (IOException e) {
                throw new Unprintable(name, "a damaged or unsupported " + (source == null ? "" : source.format + " ")
                        + "image: " + causes(e));
            } finally {
                if (source != null && (source.width < 1 || source.height < 1)) {
                    source.close();
                } else if (source == null && input != null) {
                    closeQuietly(input);
                }
            }
        }

        /** Whether the rows of a band of this image come from PngRows: a PNG taller than a band. */
        private boolean byRows() {
            return PrintImage.bandRows(width, height) < height && format.equals("PNG");
        }

        /**
         * The rows of a band and of a chunk that the heap free now holds, worked out from the
         * header's size before anything of that size is made; the reason when not one row fits.
         */
        private MemoryPlan memoryPlan(long reusable) throws Unprintable {
            long bandBytes;
            long decoderBytes;
            if (byRows()) { // PngRows: ARGB bands, two rows of up to 4 bytes a pixel and one ARGB row
                bandBytes = 4;
                decoderBytes = 12L * width + (1 << 17);
            } else { // ImageIO: its bands, and as much again for two rows of its own and a row of samples
                try {
                    bandBytes = bytesPerPixel();
                } catch (IOException | RuntimeException e) {
                    throw new Unprintable(name, "a damaged or unsupported " + format + " image: " + causes(e));
                }
                decoderBytes = (2 * bandBytes + 8) * width;
            }
            MemoryPlan plan = new MemoryPlan(width, bandBytes, decoderBytes);
            if (!plan.fit(PrintImage.bandRows(width, height), chunkRows(width), reusable)) {
                throw new Unprintable(name, "too large for memory: a row of " + width + " pixels of this " + format
                        + " image (" + width + " x " + height + ") needs about " + mebibytes(plan.oneRowBytes())
                        + " MiB to decode and print, and the JVM has about " + mebibytes(plan.freeBytes)
                        + " MiB free of " + mebibytes(Runtime.getRuntime().maxMemory())
                        + " MiB; give it more with -Xmx");
            }
            return plan;
        }

        /** Plans the bands for the heap free now, then makes the feeder's room and PngRows. */
        private void plan(Feeder feeder) throws Unprintable, IOException {
            MemoryPlan plan = memoryPlan(feeder.bytes());
            bandRows = plan.bandRows;
            try {
                feeder.reserve(width, plan.chunkRows);
                if (byRows() && bandRows < height) {
                    png = PngRows.open(file);
                    if (png != null && (png.width != width || png.height != height)) {
                        png.close();
                        png = null;
                    }
                }
            } catch (OutOfMemoryError e) {
                throw tooLarge(String.valueOf(e.getMessage()));
            }
        }

        /** Bytes a pixel of the image as ImageIO decodes it (at least 4: it may come as packed ints). */
        private long bytesPerPixel() throws IOException {
            Iterator<javax.imageio.ImageTypeSpecifier> types = reader.getImageTypes(0);
            if (!types.hasNext()) {
                return 8;
            }
            java.awt.image.SampleModel model = types.next().getSampleModel(1, 1);
            long bits = (long) java.awt.image.DataBuffer.getDataTypeSize(model.getDataType())
                    * model.getNumDataElements();
            return Math.max(4, (bits + 7) / 8);
        }

        private static long mebibytes(long bytes) {
            return (bytes + (1 << 20) - 1) >> 20;
        }

        /**
         * Decodes rows from {@code top}, as many as asked or, where the heap runs out all the same
         * (the sizes are checked against it first, but a decoder's own needs are only estimated),
         * half as many, down to one row; from then on the bands are that size.
         */
        private BufferedImage decodeFitting(int top, int rows) throws Unprintable, IOException {
            while (true) {
                try {
                    return decode(top, rows);
                } catch (OutOfMemoryError e) {
                    if (rows == 1) {
                        throw tooLarge(String.valueOf(e.getMessage()));
                    }
                    rows = (rows + 1) / 2;
                    bandRows = rows;
                    if (png == null) {
                        // A reader that ran out of memory inside its decoder is left in no state to go on.
                        reader.reset();
                        input.seek(0);
                        reader.setInput(input, true, true);
                        reader.addIIOReadWarningListener((source, warning) -> warnings.add(warning));
                    }
                }
            }
        }

        private BufferedImage decode(int top, int rows) throws IOException {
            ImageReadParam param = reader.getDefaultReadParam();
            param.setSourceRegion(new Rectangle(0, top, width, rows));
            warnings.clear();
            BufferedImage band;
            try {
                band = png != null ? png.next(rows) : reader.read(0, param);
            } catch (IOException e) {
                // Some readers hand the OutOfMemoryError on as the cause of an IIOException.
                for (Throwable cause = e.getCause(); cause != null; cause = cause.getCause()) {
                    if (cause instanceof OutOfMemoryError) {
                        throw (OutOfMemoryError) cause;
                    }
                }
                throw e;
            } catch (RuntimeException e) {
                // A damaged file can make a reader fail where it does not expect to.
                throw new IOException(e.toString(), e);
            }
            if (!warnings.isEmpty()) {
                // The decoder went on, filling what it could not decode (a truncated JPEG's rows grey).
                throw new IOException("the " + format + " decoder warns: " + String.join("; ", warnings));
            }
            return band;
        }

        private Unprintable tooLarge(String imageIoReason) {
            return new Unprintable(name, "too large for memory: decoding " + bandRows + " row(s) of " + width
                    + " pixels of this " + format + " image ran out of Java heap (ImageIO: " + imageIoReason
                    + "); give the JVM more with -Xmx");
        }

        @Override
        public String name() {
            return file.getFileName() == null ? name : file.getFileName().toString();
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
        public int bandRows() {
            return bandRows;
        }

        @Override
        public BufferedImage band(int top, int rows) throws Unprintable {
            if (top == 0 && firstBand != null && firstBand.getHeight() == rows) {
                BufferedImage band = firstBand;
                firstBand = null; // decoded once; let it go
                return band;
            }
            try {
                return decodeFitting(top, rows);
            } catch (IOException e) {
                throw new Unprintable(name, "rows " + top + " to " + (top + rows - 1) + " of the " + format
                        + " image cannot be decoded: " + causes(e));
            }
        }

        @Override
        public void close() {
            firstBand = null;
            reader.dispose();
            closeQuietly(input);
            if (png != null) {
                try {
                    png.close();
                } catch (IOException e) {
                    // Only read from: nothing is lost.
                }
                png = null;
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

    /**
     * What became of each file: the pages printed (each whole, or in part with the reason), the files
     * not printed with theirs; said on standard error as it happens, and in a summary at the end.
     */
    static final class Report {
        final String name;
        final PrintStream out;
        final PrintStream err;
        String printer;
        List<Path> pageFiles = List.of();
        private final List<String> printed = new ArrayList<>();
        private final List<String> notPrinted = new ArrayList<>();
        private boolean failed;

        Report(String name, PrintStream out, PrintStream err) {
            this.name = name;
            this.out = out;
            this.err = err;
        }

        void notPrinted(Unprintable e) {
            err.println(name + ": cannot print " + e.file + ": " + e.getMessage() + "; no page printed for it");
            notPrinted.add(e.file + ": " + e.getMessage());
            failed = true;
        }

        /** A page that ended; {@code damage} null when the whole image is on it. */
        void printed(ImageSource image, Unprintable damage, int rows) {
            int page = printed.size() + 1;
            if (damage == null) {
                printed.add(image.name());
                return;
            }
            String part = "only its first " + rows + " of " + image.height() + " rows, the rest of the page blank";
            err.println(name + ": " + damage.file + " printed in part on page " + page + ", " + part + ": "
                    + damage.getMessage());
            printed.add(image.name() + ", " + part);
            failed = true;
        }

        boolean failed() {
            return failed;
        }

        void summary() {
            if (!printed.isEmpty()) {
                boolean files = pageFiles.size() == printed.size();
                out.println("Printed " + printed.size() + " page(s) on " + printer
                        + (files || !pageFiles.isEmpty() ? ":" : " (sent to the printer):"));
                for (int i = 0; i < printed.size(); i++) {
                    out.println("  " + printed.get(i) + (files ? ": " + pageFiles.get(i) : ""));
                }
                if (!files) {
                    pageFiles.forEach(page -> out.println("  " + page));
                }
            }
            if (!notPrinted.isEmpty()) {
                out.println("Not printed:");
                notPrinted.forEach(line -> out.println("  " + line));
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

        /** Rows that will not be fed after all: a file not printed. */
        void drop(long rows) {
            total -= rows;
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

    /** A file that cannot be printed, named as given; the message says why. */
    static final class Unprintable extends Exception {
        private static final long serialVersionUID = 1L;
        final String file;

        Unprintable(String file, String reason) {
            super(reason);
            this.file = file;
        }
    }
}
