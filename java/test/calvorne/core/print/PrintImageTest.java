/*
 * The PrintImage program, run as a user runs it, in fresh JVMs on the test
 * printer: an image file comes out exactly (its pixels in the right channel
 * order, transparency on white, fitted and centred), also when it is decoded
 * by bands of one row; the test chart's colour bars come out in order; several
 * files print one on each page, --dialog prints the pages chosen there and --
 * ends the options; a second run keeps the first one's pages; progress is
 * reported once a second for a job that takes longer; every failure, of
 * the printer, of the library or of a file, gives its exit code and reason
 * (a table of the files that cannot be printed); and no sheet is spent without
 * a word (a table of runs with damaged, cut, huge and many files and names that
 * the locale cannot hold: which pages print, what is on them, what is said).
 */
package calvorne.core.print;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.image.BufferedImage;
import java.io.ByteArrayOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.attribute.PosixFilePermissions;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Map;
import java.util.zip.CRC32;
import java.util.zip.Deflater;
import java.util.stream.Stream;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestFactory;
import org.junit.jupiter.api.io.TempDir;

class PrintImageTest {
    private static final String PRINTER = "Test Printer,test-driver,LPT1:,100,100,400,300";

    @TempDir
    Path tmp;

    private Child printImage(Map<String, String> env, String... args) throws Exception {
        return printImage(env, List.of(), args);
    }

    private Child printImage(Map<String, String> env, List<String> jvmOptions, String... args) throws Exception {
        return Child.run(env, tmp, jvmOptions, "print-image", PrintImage.class.getName(), args);
    }

    private Map<String, String> testPrinter() {
        return Map.of("TARNWICK_STANDIN_PRINTERS", PRINTER, "TARNWICK_STANDIN_OUTPUT", tmp.resolve("pages").toString());
    }

    /** The one page file that the program named after its "Printed 1 page(s) on ..." line. */
    private static Path printedPage(Child child) {
        assertEquals(0, child.exitCode, child.toString());
        assertEquals("Printed 1 page(s) on Test Printer:", child.stdout.get(0), child.toString());
        String line = child.stdout.get(1);
        Path page = Path.of(line.substring(line.lastIndexOf(": ") + 2)); // "  <image>: <page file>"
        assertTrue(Files.exists(page), "named page " + page);
        return page;
    }

    @TestFactory
    Stream<DynamicTest> fitsAtTheAspectRatioAndCentres() {
        int[][] cases = { // image w, h, page w, h, expected left, top, width, height
            {4, 2, 400, 300, 0, 50, 400, 200},
            {100, 300, 400, 300, 150, 0, 100, 300},
            {1, 1, 400, 300, 50, 0, 300, 300},
            {4000, 3000, 400, 300, 0, 0, 400, 300},
            {5000, 10, 400, 300, 0, 149, 400, 1},
        };
        return Stream.of(cases).map(c -> DynamicTest.dynamicTest(c[0] + "x" + c[1] + " on " + c[2] + "x" + c[3],
                () -> assertArrayEquals(new int[] {c[4], c[5], c[6], c[7]}, PrintImage.fit(c[0], c[1], c[2], c[3]))));
    }

    @Test
    void printsAnImageFileExactly() throws Exception {
        printsFourByTwoExactly(List.of(), "png");
    }

    @TestFactory
    Stream<DynamicTest> printsAnImageFileExactlyByBandsOfRows() {
        // The image is 4 pixels wide: 4 or 7 pixels a band decode it row by row, 8 in one band. A PNG
        // of RGBA in bands goes through PngRows, a BMP through ImageIO's source regions.
        Object[][] cases = {{4, "png"}, {7, "png"}, {8, "png"}, {4, "bmp"}, {7, "bmp"}};
        return Stream.of(cases).map(c -> DynamicTest.dynamicTest(c[1] + ", " + c[0] + " pixels a band",
                () -> printsFourByTwoExactly(List.of("-Dprintimage.bandPixels=" + c[0]), (String) c[1])));
    }

    private void printsFourByTwoExactly(List<String> jvmOptions, String format) throws Exception {
        // 4 x 2 pixels, fitted to 400 x 200: each pixel becomes a 100 x 100 block.
        int[] argb = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF123456, 0xFFFFFFFF, 0xFF000000, 0xFF808080, 0x00FF00FF};
        BufferedImage image = new BufferedImage(4, 2, BufferedImage.TYPE_INT_ARGB);
        image.setRGB(0, 0, 4, 2, argb, 0, 4);
        if (!format.equals("png")) { // no alpha: the transparent pixel as the white it prints as
            BufferedImage opaque = new BufferedImage(4, 2, BufferedImage.TYPE_3BYTE_BGR);
            for (int i = 0; i < argb.length; i++) {
                opaque.setRGB(i % 4, i / 4, argb[i] >>> 24 == 0 ? 0xFFFFFF : argb[i]);
            }
            image = opaque;
        }
        Path file = tmp.resolve("four by two." + format);
        assertTrue(ImageIO.write(image, format, file.toFile()), format + " written");
        deleteTree(tmp.resolve("pages"));

        Path pageFile = printedPage(printImage(testPrinter(), jvmOptions, file.toString()));
        PageCheck.Page page = PageCheck.read(pageFile);
        assertTrue(page.texts.contains("Title=four by two." + format), "document name as the title: " + page.texts);
        int mismatches = 0;
        String first = "";
        for (int y = 0; y < 300; y++) {
            for (int x = 0; x < 400; x++) {
                int want = 0xFFFFFF;
                if (y >= 50 && y < 250) {
                    int pixel = argb[(y - 50) / 100 * 4 + x / 100];
                    want = pixel >>> 24 == 0 ? 0xFFFFFF : pixel & 0xFFFFFF; // transparent prints as paper
                }
                int got = page.image.getRGB(x, y) & 0xFFFFFF;
                if (got != want && mismatches++ == 0) {
                    first = String.format(" first at (%d,%d): expected #%06x, got #%06x", x, y, want, got);
                }
            }
        }
        assertEquals(0, mismatches, pageFile + ": pixels differ" + first);
    }

    @Test
    void printsTheTestChartWithItsColourBarsInOrder() throws Exception {
        PageCheck.Page page = PageCheck.read(printedPage(printImage(testPrinter())));
        int[] place = PrintImage.fit(TestChart.WIDTH, TestChart.HEIGHT, 400, 300);
        BufferedImage chart = TestChart.render();
        int[] bars = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00, 0xFF00FF, 0xFF0000, 0x0000FF, 0x000000};
        for (int i = 0; i < bars.length; i++) {
            // The middle of bar i, on the chart and on the page: bars are about 24 printed pixels wide,
            // so the reduced pixel there is the bar's colour exactly.
            int cx = 40 + (2 * i + 1) * 920 / 16;
            int cy = 40 + 100;
            assertEquals(bars[i], chart.getRGB(cx, cy) & 0xFFFFFF, "the chart's bar " + i);
            int px = place[0] + cx * place[2] / TestChart.WIDTH;
            int py = place[1] + cy * place[3] / TestChart.HEIGHT;
            assertEquals(String.format("#%06x", bars[i]), String.format("#%06x", page.image.getRGB(px, py) & 0xFFFFFF),
                    "printed bar " + i + " at (" + px + "," + py + ")");
        }
    }

    @TestFactory
    Stream<DynamicTest> failsWithAClearMessage() {
        return Stream.of(
                failure("no printer", "", new String[0], 1, "no printer"),
                failure("the spooler refuses the job", "StartDocW:*", new String[0], 1, "refused to start the document"),
                failure("the printer refuses the page", "StartPage:*", new String[0], 1, "refused to start a page"),
                failure("the band cannot be made", "CreateDIBSection:*", new String[0], 1, "cannot place"));
    }

    /**
     * A failing run. With {@code fail} null the library is never loaded; otherwise the test printer
     * fails as the stand-in is told ("" = no printer at all), and the run must leak nothing either.
     */
    private DynamicTest failure(String name, String fail, String[] args, int exitCode, String message) {
        return DynamicTest.dynamicTest(name + " -> exit " + exitCode, () -> {
            Path report = tmp.resolve(name.replace(' ', '-') + ".report");
            Map<String, String> env = new java.util.HashMap<>(testPrinter());
            if (fail != null) {
                env.put("TARNWICK_STANDIN_REPORT", report.toString());
                if (fail.isEmpty()) {
                    env.put("TARNWICK_STANDIN_PRINTERS", "");
                } else {
                    env.put("TARNWICK_STANDIN_FAIL", fail);
                }
            }
            Child child = printImage(env, args);
            assertEquals(exitCode, child.exitCode, child.toString());
            assertTrue(child.stderr.contains(message), "message '" + message + "' in\n" + child);
            if (fail != null) {
                LeakTest.assertNothingLeaked(report);
            }
        });
    }

    /** A PNG of one colour. */
    private Path solid(String name, int width, int height, int rgb) throws Exception {
        BufferedImage image = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        int[] pixels = new int[width * height];
        Arrays.fill(pixels, rgb);
        image.setRGB(0, 0, width, height, pixels, 0, width);
        Path file = tmp.resolve(name);
        ImageIO.write(image, "png", file.toFile());
        return file;
    }

    /** A black RGB PNG of width x 1 pixels, written chunk by chunk (ImageIO would need the whole image). */
    private Path wideBlackPng(String name, int width) throws Exception {
        ByteArrayOutputStream png = new ByteArrayOutputStream();
        png.write(new byte[] {(byte) 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
        java.nio.ByteBuffer header = java.nio.ByteBuffer.allocate(13).putInt(width).putInt(1);
        header.put((byte) 8).put((byte) 2).put((byte) 0).put((byte) 0).put((byte) 0);
        chunk(png, "IHDR", header.array());
        Deflater deflater = new Deflater(9);
        deflater.setInput(new byte[1 + 3 * width]); // filter byte 0 and black pixels
        deflater.finish();
        ByteArrayOutputStream data = new ByteArrayOutputStream();
        byte[] buffer = new byte[65536];
        while (!deflater.finished()) {
            data.write(buffer, 0, deflater.deflate(buffer));
        }
        chunk(png, "IDAT", data.toByteArray());
        chunk(png, "IEND", new byte[0]);
        Path file = tmp.resolve(name);
        Files.write(file, png.toByteArray());
        return file;
    }

    private static void chunk(ByteArrayOutputStream out, String type, byte[] data) {
        byte[] typeBytes = type.getBytes(StandardCharsets.US_ASCII);
        CRC32 crc = new CRC32();
        crc.update(typeBytes);
        crc.update(data);
        out.writeBytes(java.nio.ByteBuffer.allocate(4).putInt(data.length).array());
        out.writeBytes(typeBytes);
        out.writeBytes(data);
        out.writeBytes(java.nio.ByteBuffer.allocate(4).putInt((int) crc.getValue()).array());
    }

    /** A PNG of 8-bit RGB, written chunk by chunk: {@code rows} rows of one colour, the header's size as given. */
    private static byte[] png(int width, int height, int rows, int rgb) {
        ByteArrayOutputStream raw = new ByteArrayOutputStream();
        for (int y = 0; y < rows; y++) {
            raw.write(0); // filter: none
            for (int x = 0; x < width; x++) {
                raw.write(rgb >> 16);
                raw.write(rgb >> 8);
                raw.write(rgb);
            }
        }
        Deflater deflater = new Deflater(9);
        deflater.setInput(raw.toByteArray());
        deflater.finish();
        ByteArrayOutputStream data = new ByteArrayOutputStream();
        byte[] buffer = new byte[65536];
        while (!deflater.finished()) {
            data.write(buffer, 0, deflater.deflate(buffer));
        }
        return png(width, height, data.toByteArray());
    }

    private static byte[] png(int width, int height, byte[] imageData) {
        ByteArrayOutputStream png = new ByteArrayOutputStream();
        png.writeBytes(new byte[] {(byte) 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
        chunk(png, "IHDR", java.nio.ByteBuffer.allocate(13).putInt(width).putInt(height).put((byte) 8)
                .put((byte) 2).put((byte) 0).put((byte) 0).put((byte) 0).array());
        chunk(png, "IDAT", imageData);
        chunk(png, "IEND", new byte[0]);
        return png.toByteArray();
    }

    /** A PNG whose chunks are whole (their CRCs right) but whose pixel data are not zlib data. */
    private static byte[] badPixelData(int width, int height) {
        byte[] garbage = new byte[200];
        new java.util.Random(7).nextBytes(garbage);
        return png(width, height, garbage);
    }

    /** A JPEG of noise, {@code width} x {@code height}. */
    private static byte[] jpeg(int width, int height) throws Exception {
        BufferedImage image = new BufferedImage(width, height, BufferedImage.TYPE_INT_RGB);
        java.util.Random random = new java.util.Random(width * 31L + height);
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                image.setRGB(x, y, random.nextInt());
            }
        }
        ByteArrayOutputStream bytes = new ByteArrayOutputStream();
        assertTrue(ImageIO.write(image, "jpeg", bytes));
        return bytes.toByteArray();
    }

    /** A run of several files, and what must come of it. */
    static final class Run {
        final String name;
        final List<String> files = new ArrayList<>();
        final List<String> jvmOptions = new ArrayList<>();
        final Map<String, String> env = new java.util.HashMap<>();
        /** Runs the program through a shell that adds this file name, given as octal escapes for printf. */
        String shellName;
        int exit;
        /** Each page printed, as {y, rgb, ...} to be found at x = 200; null: the page is not looked at. */
        final List<int[]> pages = new ArrayList<>();
        final List<String> stdout = new ArrayList<>();
        final List<String> stderr = new ArrayList<>();

        Run(String name, int exit) {
            this.name = name;
            this.exit = exit;
        }

        Run files(String... names) {
            files.addAll(List.of(names));
            return this;
        }

        Run page(int... probes) {
            pages.add(probes);
            return this;
        }

        /** {@code count} pages that are counted, not looked at. */
        Run pages(int count) {
            pages.addAll(java.util.Collections.nCopies(count, null));
            return this;
        }

        Run says(String... lines) {
            stdout.addAll(List.of(lines));
            return this;
        }

        Run warns(String... lines) {
            stderr.addAll(List.of(lines));
            return this;
        }

        Run jvm(String... options) {
            jvmOptions.addAll(List.of(options));
            return this;
        }

        /** The file named under LC_ALL=C, in bytes given as octal escapes for printf. */
        Run underCLocale(String octalName) {
            shellName = octalName;
            env.putAll(Map.of("LC_ALL", "C", "LANG", "C"));
            return this;
        }
    }

    private static final int RED = 0xFF0000;
    private static final int BLUE = 0x0000FF;
    private static final int WHITE = 0xFFFFFF;

    @TestFactory
    Stream<DynamicTest> neverSpendsASheetWithoutSayingSo() throws Exception {
        Files.write(tmp.resolve("red.png"), png(4, 3, 3, RED));
        Files.write(tmp.resolve("blue.png"), png(4, 3, 3, BLUE));
        byte[] photo = jpeg(64, 64);
        Files.write(tmp.resolve("cut.jpg"), Arrays.copyOf(photo, photo.length / 2));
        byte[] spoilt = photo.clone(); // whole, but 40 bytes in its middle overwritten: the decoder warns
        Arrays.fill(spoilt, spoilt.length / 2, spoilt.length / 2 + 40, (byte) 0x13);
        Files.write(tmp.resolve("spoilt.jpg"), spoilt);
        // 40 x 30 pixels of which the data hold 12 rows: bands of 5 rows (200 pixels) print rows 0-9.
        Files.write(tmp.resolve("short.png"), png(40, 30, 12, RED));
        Files.write(tmp.resolve("bad-data.png"), badPixelData(40, 30));
        byte[] huge = png(500_000_000, 2, new byte[] {0x78, (byte) 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
        Files.write(tmp.resolve("huge.png"), huge);
        // PNG rather than JPEG: the JDK's JPEG coder for images of this size trips -Xcheck:jni's check of
        // local references (java.xcheck_jni runs these tests too). Every file is one band.
        byte[] large = png(1200, 1000, 1000, BLUE);
        List<String> photos = new ArrayList<>();
        for (int i = 0; i < 40; i++) {
            photos.add(Files.write(tmp.resolve("photo-" + i + ".png"), large).getFileName().toString());
        }
        Files.write(tmp.resolve("wide.png"), png(3000, 2000, 2000, BLUE)); // 18 MB decoded in one band
        shell("cp red.png \"$(printf 'caf\\303\\251.png')\" && cp red.png \"$(printf 'tw\\303\\251in.png')\""
                + " && cp blue.png \"$(printf 'tw\\303\\250in.png')\"");

        String rowsLeft = "only its first 10 of 30 rows, the rest of the page blank";
        List<Run> runs = List.of(
                new Run("a truncated JPEG: no page, said, exit 2", 2).files("cut.jpg")
                        .warns("cannot print cut.jpg: a damaged JPEG image: the JPEG data end at byte ",
                                "before the image's end marker (truncated); no page printed for it")
                        .says("Not printed:", "  cut.jpg: a damaged JPEG image: "),
                new Run("a truncated JPEG between two others: they print", 2).files("red.png", "cut.jpg", "blue.png")
                        .page(150, RED).page(150, BLUE)
                        .says("Printed 2 page(s) on Test Printer:", "  red.png: ", "  blue.png: ", "Not printed:",
                                "  cut.jpg: a damaged JPEG image: "),
                new Run("a JPEG damaged inside, in one band: the decoder's warning, no page", 2)
                        .files("spoilt.jpg", "blue.png").page(150, BLUE)
                        .warns("cannot print spoilt.jpg: a damaged or unsupported JPEG image: the JPEG decoder warns: "
                                + "Corrupt JPEG data: ").says("Not printed:", "  spoilt.jpg: "),
                new Run("a JPEG damaged inside, in bands of 16 rows: printed in part", 2)
                        .jvm("-Dprintimage.bandPixels=1024").files("spoilt.jpg").pages(1)
                        .warns("spoilt.jpg printed in part on page 1, only its first ", " of 64 rows, the rest of the "
                                + "page blank: rows ", "of the JPEG image cannot be decoded: the JPEG decoder warns: "),
                new Run("a missing file after one that is fine: that one prints", 2).files("red.png", "missing.png")
                        .page(150, RED).says("  red.png: ", "Not printed:", "  missing.png: no such file"),
                new Run("damaged after its first band: the page as printed so far, then the next", 2)
                        .jvm("-Dprintimage.bandPixels=200").files("short.png", "blue.png")
                        .page(50, RED, 95, RED, 105, WHITE, 250, WHITE)
                        .page(150, BLUE).warns("short.png printed in part on page 1, " + rowsLeft
                                + ": rows 10 to 14 of the PNG image cannot be decoded: ")
                        .says("  short.png, " + rowsLeft + ": ", "  blue.png: "),
                new Run("damaged in its first band: no page", 2).files("bad-data.png", "blue.png").page(150, BLUE)
                        .warns("cannot print bad-data.png: a damaged or unsupported PNG image: ")
                        .says("Printed 1 page(s) on Test Printer:", "  blue.png: ", "Not printed:", "  bad-data.png: "),
                new Run("a " + huge.length + "-byte PNG that claims 500000000 x 2 pixels, under -Xmx2g", 2)
                        .jvm("-Xmx2g").files("huge.png", "red.png").page(150, RED)
                        .warns("cannot print huge.png: too large for memory: a row of 500000000 pixels of this PNG "
                                + "image (500000000 x 2) needs about ", "give it more with -Xmx"),
                new Run("40 images of 1.2 MP under -Xmx32m: decoded one at a time", 0).jvm("-Xmx32m")
                        .files(photos.toArray(new String[0])).says("Printed 40 page(s) on Test Printer:")
                        .pages(40),
                new Run("a band larger than the heap allows, under -Xmx16m: smaller bands", 0).jvm("-Xmx16m")
                        .files("wide.png")
                        .page(150, BLUE).says("Printed 1 page(s) on Test Printer:", "  wide.png: "),
                new Run("a UTF-8 file name under LC_ALL=C", 0).underCLocale("caf\\303\\251.png").page(150, RED)
                        .says("Printed 1 page(s) on Test Printer:"),
                new Run("a UTF-8 file name under LC_ALL=C that is not there", 2).underCLocale("gar\\303\\247on.png")
                        .warns("no such file (the name has letters that this locale's character set, ",
                                "LC_ALL=C.UTF-8"),
                new Run("a UTF-8 file name under LC_ALL=C that reads as two files' names", 2)
                        .underCLocale("tw\\303\\251in.png")
                        .warns("2 files in its folder have names that read the same in this locale"));
        return runs.stream().map(run -> DynamicTest.dynamicTest(run.name, () -> {
            Path pages = tmp.resolve("pages-" + runs.indexOf(run));
            Map<String, String> env = new java.util.HashMap<>(testPrinter());
            env.put("TARNWICK_STANDIN_OUTPUT", pages.toString());
            env.putAll(run.env);
            List<String> prefix = run.shellName == null ? List.of()
                    : List.of("sh", "-c", "exec \"$@\" \"$(printf '" + run.shellName + "')\"", "sh");
            Child child = Child.run(env, tmp, prefix, run.jvmOptions, "run-" + runs.indexOf(run),
                    PrintImage.class.getName(), run.files.toArray(new String[0]));
            assertEquals(run.exit, child.exitCode, child.toString());
            assertFalse(child.stderr.contains("Exception in thread") || child.stderr.contains("\tat "),
                    "no uncaught exception\n" + child);
            String stdout = String.join("\n", child.stdout);
            for (String line : run.stdout) {
                assertTrue(stdout.contains(line), "'" + line + "' in\n" + child);
            }
            for (String line : run.stderr) {
                assertTrue(child.stderr.contains(line), "'" + line + "' in\n" + child);
            }
            List<Path> printed = PrintImage.newPages(pages, Map.of());
            assertEquals(run.pages.size(), printed.size(), "pages\n" + child);
            for (int i = 0; i < printed.size(); i++) {
                int[] probes = run.pages.get(i);
                if (probes == null) {
                    continue;
                }
                BufferedImage page = PageCheck.read(printed.get(i)).image;
                for (int p = 0; p < probes.length; p += 2) {
                    assertEquals(String.format("#%06x", probes[p + 1]),
                            String.format("#%06x", page.getRGB(200, probes[p]) & 0xFFFFFF),
                            "page " + (i + 1) + " at (200," + probes[p] + ")\n" + child);
                }
            }
        }));
    }

    /** Runs a shell command in the test's folder: file names in bytes that this JVM's locale may not hold. */
    private void shell(String command) throws Exception {
        Process process = new ProcessBuilder("sh", "-c", command).directory(tmp.toFile()).inheritIO().start();
        assertEquals(0, process.waitFor(), command);
    }

    @TestFactory
    Stream<DynamicTest> imageFilesTellAWholeFileFromOneCutShortOrDamaged() throws Exception {
        byte[] png = png(8, 8, 8, RED);
        int idat = 8 + 25; // the IDAT chunk follows the signature and IHDR
        byte[] badIdatCrc = png.clone();
        badIdatCrc[png.length - 12 - 1] ^= 1; // the last byte of the IDAT chunk's CRC
        ByteArrayOutputStream text = new ByteArrayOutputStream();
        text.write(png, 0, idat);
        chunk(text, "tEXt", "Comment\0x".getBytes(StandardCharsets.ISO_8859_1));
        text.write(png, idat, png.length - idat);
        byte[] badTextCrc = text.toByteArray();
        badTextCrc[idat + 8 + 9] ^= 1; // the tEXt chunk's CRC: ancillary, as libpng, not a reason to refuse
        byte[] jpeg = jpeg(16, 16);
        byte[] trailing = Arrays.copyOf(jpeg, jpeg.length + 3); // bytes after the end marker, as some cameras write
        // An APP1 segment that holds an end marker of its own (a thumbnail's) before the image's, then cut.
        ByteArrayOutputStream thumb = new ByteArrayOutputStream();
        thumb.write(jpeg, 0, 2);
        thumb.writeBytes(new byte[] {(byte) 0xFF, (byte) 0xE1, 0, 6, (byte) 0xFF, (byte) 0xD9, 0, 0});
        thumb.write(jpeg, 2, jpeg.length / 2);
        BufferedImage noise = new BufferedImage(16, 16, BufferedImage.TYPE_INT_RGB);
        javax.imageio.ImageWriter writer = ImageIO.getImageWritersByFormatName("jpeg").next();
        javax.imageio.ImageWriteParam param = writer.getDefaultWriteParam();
        param.setProgressiveMode(javax.imageio.ImageWriteParam.MODE_DEFAULT);
        ByteArrayOutputStream progressive = new ByteArrayOutputStream();
        try (javax.imageio.stream.ImageOutputStream out = ImageIO.createImageOutputStream(progressive)) {
            writer.setOutput(out);
            writer.write(null, new javax.imageio.IIOImage(noise, null, null), param);
        }
        writer.dispose();
        Object[][] cases = { // name, format, bytes, what is said (null: whole)
            {"a whole PNG", "PNG", png, null},
            {"a PNG cut in its IDAT chunk", "PNG", Arrays.copyOf(png, idat + 10),
                "the file ends inside its IDAT chunk at byte 33 (truncated)"},
            {"a PNG without its IEND chunk", "PNG", Arrays.copyOf(png, png.length - 12),
                "the file ends at byte " + (png.length - 12) + ", before its IEND chunk (truncated)"},
            {"a PNG whose IDAT chunk fails its CRC", "PNG", badIdatCrc,
                "its IDAT chunk at byte 33 fails its CRC check (damaged)"},
            {"a PNG whose text chunk fails its CRC", "PNG", badTextCrc, null},
            {"a whole JPEG", "JPEG", jpeg, null},
            {"a progressive JPEG", "JPEG", progressive.toByteArray(), null},
            {"a JPEG with bytes after its end", "JPEG", trailing, null},
            {"a JPEG cut short", "JPEG", Arrays.copyOf(jpeg, jpeg.length - 2),
                "the JPEG data end at byte " + (jpeg.length - 2) + " before the image's end marker (truncated)"},
            {"a JPEG cut short after a segment that holds an end marker", "JPEG", thumb.toByteArray(),
                "before the image's end marker (truncated)"},
            {"a cut file of another format: left to its decoder", "BMP", new byte[] {'B', 'M'}, null},
        };
        return Stream.of(cases).map(c -> DynamicTest.dynamicTest((String) c[0], () -> {
            Path file = Files.write(tmp.resolve("check.bin"), (byte[]) c[2]);
            String said = ImageFiles.damage(file, (String) c[1]);
            if (c[3] == null) {
                assertEquals(null, said);
            } else {
                assertTrue(said != null && said.contains((String) c[3]), "'" + c[3] + "' in " + said);
            }
        }));
    }

    /** A file the program cannot print, and what it must say about it. */
    /**
     * A run that must fail before the library is loaded runs in this JVM (its -D options set for
     * the call): only a heap limit or another library path needs a JVM of its own.
     */
    private DynamicTest unprintable(String name, List<String> jvmOptions, String[] args, int exitCode,
                                    String... messages) {
        return DynamicTest.dynamicTest(name + " -> exit " + exitCode, () -> {
            boolean ownJvm = exitCode != 2 || jvmOptions.stream().anyMatch(o -> !o.startsWith("-Dprintimage."));
            int exit;
            String stderr;
            String context;
            if (ownJvm) {
                Child child = printImage(testPrinter(), jvmOptions, args);
                exit = child.exitCode;
                stderr = child.stderr;
                context = child.toString();
            } else {
                Map<String, String> properties = new java.util.HashMap<>();
                for (String option : jvmOptions) {
                    String[] pair = option.substring(2).split("=", 2);
                    properties.put(pair[0], pair[1]);
                }
                properties.keySet().forEach(key -> assertEquals(null, System.getProperty(key), key));
                ByteArrayOutputStream out = new ByteArrayOutputStream();
                ByteArrayOutputStream err = new ByteArrayOutputStream();
                properties.forEach(System::setProperty);
                try {
                    exit = PrintImage.run(args, new PrintStream(out, true, StandardCharsets.UTF_8),
                            new PrintStream(err, true, StandardCharsets.UTF_8));
                } finally {
                    properties.keySet().forEach(System::clearProperty);
                }
                stderr = err.toString(StandardCharsets.UTF_8);
                context = "--- stdout\n" + out.toString(StandardCharsets.UTF_8) + "--- stderr\n" + stderr;
            }
            assertEquals(exitCode, exit, context);
            for (String message : messages) {
                assertTrue(stderr.contains(message), "'" + message + "' in\n" + context);
            }
            assertFalse(Files.exists(tmp.resolve("pages")) && Files.list(tmp.resolve("pages")).findAny().isPresent(),
                    "nothing printed\n" + context);
        });
    }

    @TestFactory
    Stream<DynamicTest> saysWhyItCannotPrint() throws Exception {
        String formats = String.join(", ", PrintImage.readableFormats());
        Path good = solid("good.png", 4, 2, 0x336699);
        Path missing = tmp.resolve("missing.png");
        Path folder = Files.createDirectories(tmp.resolve("a folder.png"));
        Path text = Files.writeString(tmp.resolve("notes.png"), "not an image at all\n");
        Path empty = Files.write(tmp.resolve("empty.jpg"), new byte[0]);
        Path noise = tmp.resolve("noise.png");
        BufferedImage image = new BufferedImage(64, 64, BufferedImage.TYPE_INT_RGB);
        java.util.Random random = new java.util.Random(13);
        for (int y = 0; y < 64; y++) {
            for (int x = 0; x < 64; x++) {
                image.setRGB(x, y, random.nextInt());
            }
        }
        ImageIO.write(image, "png", noise.toFile());
        byte[] whole = Files.readAllBytes(noise);
        Path cut = Files.write(tmp.resolve("cut.png"), Arrays.copyOf(whole, whole.length / 2));
        Path damaged = Files.write(tmp.resolve("damaged.png"), badPixelData(64, 64));
        String imageIoReason;
        try {
            ImageIO.read(damaged.toFile());
            throw new AssertionError("ImageIO reads the damaged file");
        } catch (java.io.IOException e) {
            imageIoReason = PrintImage.causes(e);
        }
        Path unreadable = solid("locked.png", 4, 2, 0x336699);
        Files.setPosixFilePermissions(unreadable, PosixFilePermissions.fromString("---------"));
        Path wide = wideBlackPng("wide.png", 10_000_000); // 30 MB a row, on a 16 MB heap
        Path empties = Files.createDirectories(tmp.resolve("no-library"));

        List<String> none = List.of();
        List<DynamicTest> cases = new ArrayList<>(List.of(
                unprintable("a missing file", none, new String[] {missing.toString()}, 2,
                        "cannot print " + missing + ": no such file"),
                unprintable("a folder", none, new String[] {folder.toString()}, 2,
                        "cannot print " + folder + ": it is a folder, not an image file"),
                unprintable("not an image", none, new String[] {text.toString()}, 2,
                        "cannot print " + text + ": not an image in a format that ImageIO reads (" + formats + ")"),
                unprintable("an empty file", none, new String[] {empty.toString()}, 2,
                        "cannot print " + empty + ": not an image in a format that ImageIO reads"),
                unprintable("a PNG cut short: found before its page", none, new String[] {cut.toString()}, 2,
                        "cannot print " + cut + ": a damaged PNG image: the file ends inside its IDAT chunk at byte ",
                        "(truncated)"),
                unprintable("a PNG with damaged pixel data: ImageIO's reason", none, new String[] {damaged.toString()},
                        2, "cannot print " + damaged + ": a damaged or unsupported PNG image: " + imageIoReason),
                unprintable("too large for memory: a row beyond the heap", List.of("-Xmx16m"),
                        new String[] {wide.toString()}, 2, "cannot print " + wide + ": too large for memory: a row of "
                        + "10000000 pixels of this PNG image (10000000 x 1) needs about ", "-Xmx"),
                unprintable("an unknown option: the usage, named as run", List.of("-Dprintimage.command=print-it"),
                        new String[] {"--frobnicate", good.toString()}, 2, "print-it: unknown option --frobnicate",
                        "usage: print-it [--dialog] [--] [image...]", formats),
                unprintable("the usage names the plain java command by default", none, new String[] {"-x"}, 2,
                        "usage: java calvorne.core.print.PrintImage [--dialog]"),
                unprintable("no native library: how to point at it", List.of("-Djava.library.path=" + empties),
                        new String[] {good.toString()}, 1, "the tarnwick native library cannot be loaded",
                        "-Djava.library.path=<folder of libtarnwick.so>", "-Dtarnwick.library=<file or folder>")));
        if (!System.getProperty("user.name").equals("root")) { // root reads every file
            cases.add(unprintable("an unreadable file", none, new String[] {unreadable.toString()}, 2,
                    "cannot print " + unreadable + ": not readable (permission denied)"));
        }
        return cases.stream();
    }

    @TestFactory
    Stream<DynamicTest> printsOneFileOnEachPageAndTheDialogsChoice() {
        Object[][] cases = { // dialog answers (null: no dialog), exit code, colours of the pages printed
            {null, 0, new int[] {0xFF0000, 0x00FF00, 0x0000FF}},
            {"ok", 0, new int[] {0xFF0000, 0x00FF00, 0x0000FF}},
            {"ok:from=2,to=3", 0, new int[] {0x00FF00, 0x0000FF}},
            {"ok:from=3,to=3", 0, new int[] {0x0000FF}},
            {"cancel", 3, new int[0]},
        };
        return Stream.of(cases).map(c -> DynamicTest.dynamicTest(c[0] == null ? "no dialog" : "--dialog, " + c[0],
                () -> {
                    Path run = Files.createDirectories(tmp.resolve("run-" + (c[0] == null ? "plain" : c[0])
                            .toString().replace(':', '-').replace(',', '-').replace('=', '-')));
                    List<String> args = new ArrayList<>();
                    Map<String, String> env = new java.util.HashMap<>(testPrinter());
                    env.put("TARNWICK_STANDIN_OUTPUT", run.resolve("pages").toString());
                    if (c[0] != null) {
                        args.add("--dialog");
                        env.put("TARNWICK_STANDIN_DIALOG", (String) c[0]);
                    }
                    args.add(solid("red.png", 4, 3, 0xFF0000).toString());
                    args.add(solid("green.png", 4, 3, 0x00FF00).toString());
                    args.add(solid("blue.png", 4, 3, 0x0000FF).toString());
                    Child child = printImage(env, args.toArray(new String[0]));
                    assertEquals(c[1], child.exitCode, child.toString());
                    int[] colours = (int[]) c[2];
                    List<Path> pages = PrintImage.newPages(run.resolve("pages"), Map.of());
                    assertEquals(colours.length, pages.size(), "pages\n" + child);
                    for (int i = 0; i < colours.length; i++) {
                        int got = PageCheck.read(pages.get(i)).image.getRGB(200, 150) & 0xFFFFFF;
                        assertEquals(String.format("#%06x", colours[i]), String.format("#%06x", got),
                                "the middle of page " + (i + 1));
                    }
                    if ((int) c[1] == 3) {
                        assertTrue(child.stderr.contains("cancelled in the print dialog; nothing printed"), child.toString());
                    }
                }));
    }

    @Test
    void doubleDashEndsTheOptions() throws Exception {
        solid("-dash.png", 4, 3, 0x123456);
        Child asOption = printImage(testPrinter(), "-dash.png");
        assertEquals(2, asOption.exitCode, asOption.toString());
        assertTrue(asOption.stderr.contains("unknown option -dash.png"), asOption.toString());
        Path page = printedPage(printImage(testPrinter(), "--", "-dash.png"));
        assertEquals(0x123456, PageCheck.read(page).image.getRGB(200, 150) & 0xFFFFFF);
    }

    @Test
    void aSecondRunKeepsTheFirstRunsPages() throws Exception {
        Path first = printedPage(printImage(testPrinter(), solid("one.png", 4, 3, 0x112233).toString()));
        byte[] firstBytes = Files.readAllBytes(first);
        Path second = printedPage(printImage(testPrinter(), solid("two.png", 4, 3, 0x445566).toString()));
        assertEquals("job-0001-page-001.png", first.getFileName().toString());
        assertEquals("job-0002-page-001.png", second.getFileName().toString());
        assertArrayEquals(firstBytes, Files.readAllBytes(first), "the first run's page is untouched");
    }

    @TestFactory
    Stream<DynamicTest> reportsProgressOnceASecondForALongJob() {
        long s = 1_000_000_000L;
        Object[][] cases = { // times (ns) of the chunks fed, 100 rows each, of 500; the lines expected
            {new long[] {s / 10, s / 2, 9 * s / 10, s - 1, s - 1}, new String[0]},
            {new long[] {s / 2, s + 1, s + s / 2, 2 * s + 1, 2 * s + 2},
                new String[] {"p: 200 of 500 rows fed", "p: 400 of 500 rows fed", "p: 500 of 500 rows fed"}},
            {new long[] {s / 2, s / 2, s / 2, s / 2, 2 * s},
                new String[] {"p: 500 of 500 rows fed"}}, // the last chunk's line is not repeated
            {new long[] {3 * s, 3 * s + 1, 3 * s + 2, 5 * s, 5 * s + 1},
                new String[] {"p: 100 of 500 rows fed", "p: 400 of 500 rows fed", "p: 500 of 500 rows fed"}},
        };
        return Stream.of(cases).map(c -> DynamicTest.dynamicTest(Arrays.toString((long[]) c[0]), () -> {
            long[] times = (long[]) c[0];
            int[] next = {0};
            ByteArrayOutputStream bytes = new ByteArrayOutputStream();
            PrintStream err = new PrintStream(bytes, true, StandardCharsets.UTF_8);
            PrintImage.Progress progress = new PrintImage.Progress("p", err,
                    () -> next[0] == 0 ? 0 : times[next[0] - 1]);
            progress.start(500);
            for (int i = 0; i < times.length; i++) {
                next[0] = i + 1;
                progress.fed(100);
            }
            progress.finish();
            String out = bytes.toString(StandardCharsets.UTF_8);
            assertEquals(List.of((String[]) c[1]), out.isEmpty() ? List.of() : List.of(out.split("\n")));
        }));
    }

    private static void deleteTree(Path root) throws java.io.IOException {
        if (Files.exists(root)) {
            try (Stream<Path> paths = Files.walk(root)) {
                for (Path p : (Iterable<Path>) paths.sorted(java.util.Comparator.reverseOrder())::iterator) {
                    Files.delete(p);
                }
            }
        }
    }

    /**
     * A PNG written here byte by byte: colour type, interlace and bit depth as given, every row
     * with the filter {@code row % 5} (all five kinds), the data split over three IDAT chunks
     * after a text chunk, and a tRNS chunk when asked for.
     */
    private static byte[] handMadePng(int width, int height, int colourType, int depth, int interlace,
                                      boolean colourKey, long seed) {
        int channels = colourType == 6 ? 4 : colourType == 2 ? 3 : 1;
        int stride = (width * channels * depth + 7) / 8;
        int bpp = Math.max(1, channels * depth / 8);
        java.util.Random random = new java.util.Random(seed);
        ByteArrayOutputStream raw = new ByteArrayOutputStream();
        byte[] previous = new byte[stride];
        for (int y = 0; y < height; y++) {
            byte[] row = new byte[stride];
            for (int i = 0; i < stride; i++) { // noise and smooth runs, so that every filter has work
                row[i] = (byte) (random.nextInt(4) == 0 ? random.nextInt(256) : (y * 7 + i * 3));
            }
            int filter = y % 5;
            raw.write(filter);
            for (int i = 0; i < stride; i++) {
                int a = i >= bpp ? row[i - bpp] & 0xFF : 0;
                int b = previous[i] & 0xFF;
                int c = i >= bpp ? previous[i - bpp] & 0xFF : 0;
                int p = a + b - c;
                int predictor = filter == 0 ? 0 : filter == 1 ? a : filter == 2 ? b : filter == 3 ? (a + b) / 2
                        : Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a
                        : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
                raw.write((row[i] - predictor) & 0xFF);
            }
            previous = row;
        }
        Deflater deflater = new Deflater();
        deflater.setInput(raw.toByteArray());
        deflater.finish();
        ByteArrayOutputStream compressed = new ByteArrayOutputStream();
        byte[] buffer = new byte[4096];
        while (!deflater.finished()) {
            compressed.write(buffer, 0, deflater.deflate(buffer));
        }
        byte[] data = compressed.toByteArray();
        ByteArrayOutputStream png = new ByteArrayOutputStream();
        png.writeBytes(new byte[] {(byte) 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
        chunk(png, "IHDR", java.nio.ByteBuffer.allocate(13).putInt(width).putInt(height).put((byte) depth)
                .put((byte) colourType).put((byte) 0).put((byte) 0).put((byte) interlace).array());
        chunk(png, "tEXt", "Comment\0made by hand".getBytes(StandardCharsets.ISO_8859_1));
        if (colourKey) {
            chunk(png, "tRNS", new byte[] {0, 1, 0, 2, 0, 3});
        }
        int third = data.length / 3;
        chunk(png, "IDAT", Arrays.copyOfRange(data, 0, third));
        chunk(png, "IDAT", Arrays.copyOfRange(data, third, 2 * third));
        chunk(png, "IDAT", Arrays.copyOfRange(data, 2 * third, data.length));
        chunk(png, "IEND", new byte[0]);
        return png.toByteArray();
    }

    @TestFactory
    Stream<DynamicTest> pngRowsGiveImageIosPixelsBandByBand() {
        Object[][] cases = { // colour type, width, height, bands
            {2, 7, 11, new int[] {3, 3, 3, 2}},
            {6, 7, 11, new int[] {1, 10}},
            {2, 1, 5, new int[] {5}},
            {6, 33, 4, new int[] {2, 1, 1}},
        };
        return Stream.of(cases).map(c -> DynamicTest.dynamicTest("colour type " + c[0] + ", " + c[1] + " x " + c[2]
                + ", bands " + Arrays.toString((int[]) c[3]), () -> {
                    int width = (int) c[1];
                    int height = (int) c[2];
                    Path file = Files.write(tmp.resolve("hand-" + c[0] + "-" + width + ".png"),
                            handMadePng(width, height, (int) c[0], 8, 0, false, width * 31L + height));
                    BufferedImage expected = ImageIO.read(file.toFile());
                    try (PngRows rows = PngRows.open(file)) {
                        int top = 0;
                        for (int band : (int[]) c[3]) {
                            BufferedImage got = rows.next(band);
                            for (int y = 0; y < band; y++) {
                                for (int x = 0; x < width; x++) {
                                    assertEquals(Integer.toHexString(expected.getRGB(x, top + y)),
                                            Integer.toHexString(got.getRGB(x, y)), "pixel (" + x + "," + (top + y) + ")");
                                }
                            }
                            top += band;
                        }
                    }
                }));
    }

    @TestFactory
    Stream<DynamicTest> pngRowsLeaveOtherKindsToImageIo() {
        Object[][] cases = { // name, file bytes
            {"16 bits a sample", handMadePng(4, 4, 2, 16, 0, false, 1)},
            {"palette", handMadePng(4, 4, 3, 8, 0, false, 2)},
            {"grey", handMadePng(4, 4, 0, 8, 0, false, 3)},
            {"interlaced", handMadePng(4, 4, 2, 8, 1, false, 4)},
            {"a tRNS colour key", handMadePng(4, 4, 2, 8, 0, true, 5)},
            {"not a PNG", "GIF89a".getBytes(StandardCharsets.US_ASCII)},
        };
        return Stream.of(cases).map(c -> DynamicTest.dynamicTest((String) c[0], () -> {
            Path file = Files.write(tmp.resolve("other.png"), (byte[]) c[1]);
            try (PngRows rows = PngRows.open(file)) {
                assertEquals(null, rows);
            }
        }));
    }

    @TestFactory
    Stream<DynamicTest> printsGreyImagesAsTheirSamples() {
        // 4 x 1 pixels on 400 x 300: 100 x 100 blocks from row 100. ImageIO's own conversion of a
        // grey image to RGB would print 64 as 137 and 128 as 188.
        Object[][] cases = { // image type, the four samples, the greys printed
            {BufferedImage.TYPE_BYTE_GRAY, new int[] {0, 64, 128, 255}, new int[] {0, 64, 128, 255}},
            {BufferedImage.TYPE_USHORT_GRAY, new int[] {0, 0x4040, 0x8080, 0xFFFF}, new int[] {0, 64, 128, 255}},
        };
        return Stream.of(cases).map(c -> DynamicTest.dynamicTest(
                (int) c[0] == BufferedImage.TYPE_BYTE_GRAY ? "8-bit grey PNG" : "16-bit grey PNG", () -> {
                    BufferedImage image = new BufferedImage(4, 1, (int) c[0]);
                    image.getRaster().setPixels(0, 0, 4, 1, (int[]) c[1]);
                    Path file = tmp.resolve("grey-" + c[0] + ".png");
                    assertTrue(ImageIO.write(image, "png", file.toFile()));
                    PageCheck.Page page = PageCheck.read(printedPage(printImage(testPrinter(), file.toString())));
                    int[] greys = (int[]) c[2];
                    for (int i = 0; i < 4; i++) {
                        int want = greys[i] * 0x010101;
                        assertEquals(String.format("#%06x", want),
                                String.format("#%06x", page.image.getRGB(i * 100 + 50, 150) & 0xFFFFFF), "block " + i);
                    }
                }));
    }
}
