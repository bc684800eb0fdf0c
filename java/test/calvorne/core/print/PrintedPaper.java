/*
 * What a printer received, judged pixel for pixel: the paper and margins a
 * printer reports (IPP media-col, hundredths of a millimetre), the printable
 * area in device pixels by the library's rounding rule, the received document
 * rendered at the device's resolution (a PDF with Ghostscript, a raster stream
 * with raster_pages), and the comparison of the rendered paper with the
 * stand-in's page at the printable area's offset, portrait or landscape, with
 * the paper around it white.
 */
package calvorne.core.print;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.function.Predicate;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Stream;

final class PrintedPaper {
    static final int HUNDREDTHS_PER_INCH = 2540;
    private static final int SHOWN_MISMATCHES = 8;

    private PrintedPaper() {
    }

    /** A paper and its margins in hundredths of a millimetre, and a resolution. */
    record Paper(long width, long length, long left, long right, long top, long bottom, int dpiX, int dpiY) {
        /**
         * The printable area in device pixels: a pixel counts only when it lies wholly
         * inside, so the offsets round up and the far edges down. Landscape turns the
         * page a quarter turn anticlockwise: its left margin is the paper's bottom, its
         * top the paper's left.
         */
        Geometry geometry(boolean landscape) {
            long w = landscape ? length : width;
            long h = landscape ? width : length;
            long l = landscape ? bottom : left;
            long t = landscape ? left : top;
            long r = landscape ? top : right;
            long b = landscape ? right : bottom;
            int offsetX = ceil(l, dpiX);
            int offsetY = ceil(t, dpiY);
            return new Geometry(floor(w - r, dpiX) - offsetX, floor(h - b, dpiY) - offsetY, dpiX, dpiY, offsetX,
                    offsetY, landscape, this);
        }

        /** The paper's own width and length in device pixels, unrounded. */
        double widthPixels() {
            return (double) width * dpiX / HUNDREDTHS_PER_INCH;
        }

        double lengthPixels() {
            return (double) length * dpiY / HUNDREDTHS_PER_INCH;
        }
    }

    /** The printable area of a page in device pixels, as the library must report it. */
    record Geometry(int width, int height, int dpiX, int dpiY, int offsetX, int offsetY, boolean landscape,
            Paper paper) {
        String metrics() {
            return width + "," + height + "," + dpiX + "," + dpiY;
        }
    }

    static int floor(long hundredths, int dpi) {
        return (int) Math.floorDiv(hundredths * dpi, HUNDREDTHS_PER_INCH);
    }

    static int ceil(long hundredths, int dpi) {
        return (int) -Math.floorDiv(-hundredths * dpi, HUNDREDTHS_PER_INCH);
    }

    /**
     * The paper of a PWG media name ("iso_a4_210x297mm", "na_letter_8.5x11in") as
     * the printer lists it in media-col-database, with the printer's resolution (the
     * one it lists, else its default): ipptool's verbose answer to
     * tests/driverless/printer-attributes.test.
     * Of several entries of that size the one with the widest margins (not a
     * borderless twin).
     */
    static Paper fromPrinter(List<String> ipptool, String media) {
        Matcher size = Pattern.compile("_([0-9.]+)x([0-9.]+)(mm|in)$").matcher(media);
        assertTrue(size.find(), "a PWG media name: " + media);
        double unit = size.group(3).equals("mm") ? 100 : HUNDREDTHS_PER_INCH;
        long width = Math.round(Double.parseDouble(size.group(1)) * unit);
        long length = Math.round(Double.parseDouble(size.group(2)) * unit);
        String database = attribute(ipptool, "media-col-database");
        // A printer that lists one resolution prints at it, whatever it says its default is.
        String supported = attribute(ipptool, "printer-resolution-supported");
        String resolution = supported.contains(",") ? attribute(ipptool, "printer-resolution-default") : supported;
        Matcher dpi = Pattern.compile("^(\\d+)(?:x(\\d+))?dpi$").matcher(resolution);
        assertTrue(dpi.matches(), "the printer's resolution in dots per inch: " + ipptool);
        int dpiX = Integer.parseInt(dpi.group(1));
        int dpiY = dpi.group(2) == null ? dpiX : Integer.parseInt(dpi.group(2));
        Paper best = null;
        for (String entry : database.split("\\},\\{")) {
            long x = member(entry, "x-dimension");
            long y = member(entry, "y-dimension");
            if (Math.abs(x - width) > 100 || Math.abs(y - length) > 100) {
                continue;
            }
            Paper paper = new Paper(x, y, member(entry, "media-left-margin"), member(entry, "media-right-margin"),
                    member(entry, "media-top-margin"), member(entry, "media-bottom-margin"), dpiX, dpiY);
            if (best == null || margins(paper) > margins(best)) {
                best = paper;
            }
        }
        assertTrue(best != null, "no " + media + " in media-col-database " + database);
        return best;
    }

    private static long margins(Paper p) {
        return p.left + p.right + p.top + p.bottom;
    }

    private static String attribute(List<String> ipptool, String name) {
        for (String line : ipptool) {
            String trimmed = line.trim();
            if (trimmed.startsWith(name + " (")) {
                return trimmed.substring(trimmed.indexOf(" = ") + 3);
            }
        }
        throw new AssertionError("no " + name + " in the printer's answer:\n" + String.join("\n", ipptool));
    }

    private static long member(String collection, String name) {
        Matcher m = Pattern.compile("\\b" + Pattern.quote(name) + "=(-?\\d+)").matcher(collection);
        assertTrue(m.find(), "no " + name + " in " + collection);
        return Long.parseLong(m.group(1));
    }

    /**
     * A one-page PDF that holds the page exactly where the printer must print it:
     * the paper's own size in points (from hundredths of a millimetre, unrounded)
     * and the page as one image on whole device pixels at the printable area's
     * offset, turned a quarter anticlockwise for a landscape page. What a correct
     * document looks like, for the judge's own check.
     */
    static void writeExactPdf(Path out, BufferedImage page, Geometry g) throws IOException {
        int w = page.getWidth();
        int h = page.getHeight();
        byte[] rgb = new byte[w * h * 3];
        for (int y = 0; y < h; y++) {
            for (int x = 0; x < w; x++) {
                int p = page.getRGB(x, y);
                int i = (y * w + x) * 3;
                rgb[i] = (byte) (p >> 16);
                rgb[i + 1] = (byte) (p >> 8);
                rgb[i + 2] = (byte) p;
            }
        }
        java.io.ByteArrayOutputStream packed = new java.io.ByteArrayOutputStream();
        try (java.util.zip.DeflaterOutputStream z = new java.util.zip.DeflaterOutputStream(packed)) {
            z.write(rgb);
        }
        double kx = 72.0 / g.dpiX;
        double ky = 72.0 / g.dpiY;
        double paperWidth = g.paper.width * 72.0 / HUNDREDTHS_PER_INCH;
        double paperLength = g.paper.length * 72.0 / HUNDREDTHS_PER_INCH;
        // Image space (0,0)-(1,1), its first row at the top. Turned: the page's x runs up
        // from the paper's bottom, its y across from the paper's left.
        String matrix = g.landscape
                ? String.format(java.util.Locale.ROOT, "0 %.6f %.6f 0 %.6f %.6f", w * ky, -h * kx,
                        (g.offsetY + h) * kx, g.offsetX * ky)
                : String.format(java.util.Locale.ROOT, "%.6f 0 0 %.6f %.6f %.6f", w * kx, h * ky, g.offsetX * kx,
                        paperLength - (g.offsetY + h) * ky);
        String content = "q " + matrix + " cm /Im0 Do Q";
        java.io.ByteArrayOutputStream pdf = new java.io.ByteArrayOutputStream();
        List<Integer> offsets = new ArrayList<>();
        java.util.function.Consumer<String> text = t -> pdf.writeBytes(t.getBytes(StandardCharsets.ISO_8859_1));
        text.accept("%PDF-1.4\n");
        offsets.add(pdf.size());
        text.accept("1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n");
        offsets.add(pdf.size());
        text.accept("2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n");
        offsets.add(pdf.size());
        text.accept(String.format(java.util.Locale.ROOT, "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 %.6f %.6f]"
                + " /Resources << /XObject << /Im0 5 0 R >> >> /Contents 4 0 R >> endobj\n", paperWidth, paperLength));
        offsets.add(pdf.size());
        text.accept("4 0 obj << /Length " + content.length() + " >> stream\n" + content + "\nendstream endobj\n");
        offsets.add(pdf.size());
        text.accept("5 0 obj << /Type /XObject /Subtype /Image /Width " + w + " /Height " + h
                + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Interpolate false /Filter /FlateDecode /Length "
                + packed.size() + " >> stream\n");
        pdf.writeBytes(packed.toByteArray());
        text.accept("\nendstream endobj\n");
        int xref = pdf.size();
        StringBuilder table = new StringBuilder("xref\n0 6\n0000000000 65535 f \n");
        for (int offset : offsets) {
            table.append(String.format("%010d 00000 n \n", offset));
        }
        text.accept(table + "trailer << /Size 6 /Root 1 0 R >>\nstartxref\n" + xref + "\n%%EOF\n");
        Files.write(out, pdf.toByteArray());
    }

    /** Runs a command to its end (at most the given time); its standard output and error's lines. */
    static List<String> run(long seconds, Path log, String... command) throws IOException, InterruptedException {
        return run(seconds, log, new ProcessBuilder(command));
    }

    /** The same for a command with an environment of its own. */
    static List<String> run(long seconds, Path log, ProcessBuilder builder) throws IOException, InterruptedException {
        String command = String.join(" ", builder.command());
        Process process = builder.redirectErrorStream(true).redirectOutput(log.toFile()).start();
        if (!process.waitFor(seconds, TimeUnit.SECONDS)) {
            process.destroyForcibly().waitFor();
            throw new AssertionError(command + ": still running after " + seconds + " s");
        }
        List<String> lines = Files.readAllLines(log, StandardCharsets.UTF_8);
        assertEquals(0, process.exitValue(), command + ":\n" + String.join("\n", lines));
        return lines;
    }

    /** One rendered page of paper and the resolution it was rendered at. */
    record Rendered(CupsPrintTest.Ppm paper, int dpiX, int dpiY) {
    }

    /** The pages of a PDF, rendered by Ghostscript at the given resolution. */
    /**
     * The file in the folder whose name the test takes, once it is there and its size
     * stands still between two looks, 200 ms apart; fails at the deadline (of
     * System.nanoTime()).
     */
    static Path awaitSettledFile(Path dir, Predicate<String> name, long deadline, String what)
            throws IOException, InterruptedException {
        long size = -1;
        while (System.nanoTime() < deadline) {
            Path found;
            try (Stream<Path> files = Files.list(dir)) {
                found = files.filter(p -> name.test(p.getFileName().toString())).findFirst().orElse(null);
            }
            if (found != null) {
                long now = Files.size(found);
                if (now > 0 && now == size) {
                    return found;
                }
                size = now;
            }
            Thread.sleep(200);
        }
        throw new AssertionError("no " + what + " in " + dir);
    }

    /**
     * The width and height of each image object of a PDF whose object dictionaries
     * are not compressed (Ghostscript's pdfwrite writes them so). Images small enough
     * to be written inline in a content stream are not counted.
     */
    static List<int[]> imageSizes(Path pdf) throws IOException {
        String text = new String(Files.readAllBytes(pdf), StandardCharsets.ISO_8859_1);
        Pattern width = Pattern.compile("/Width (\\d+)");
        Pattern height = Pattern.compile("/Height (\\d+)");
        List<int[]> sizes = new ArrayList<>();
        for (int at = text.indexOf("/Subtype/Image"); at >= 0; at = text.indexOf("/Subtype/Image", at + 1)) {
            int start = text.lastIndexOf(" obj", at);
            int end = text.indexOf("stream", at);
            String dictionary = text.substring(Math.max(start, 0), end < 0 ? text.length() : end);
            Matcher w = width.matcher(dictionary);
            Matcher h = height.matcher(dictionary);
            assertTrue(w.find() && h.find(), pdf + ": an image without its size: " + dictionary);
            sizes.add(new int[] {Integer.parseInt(w.group(1)), Integer.parseInt(h.group(1))});
        }
        return sizes;
    }

    static List<Rendered> renderPdf(Path pdf, int dpiX, int dpiY, Path dir) throws Exception {
        Files.createDirectories(dir);
        run(300, dir.resolve("gs.log"), "gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=ppmraw",
                "-r" + dpiX + "x" + dpiY, "-sOutputFile=" + dir.resolve("page-%d.ppm"), pdf.toString());
        List<Rendered> pages = new ArrayList<>();
        for (int n = 1; Files.exists(dir.resolve("page-" + n + ".ppm")); n++) {
            pages.add(new Rendered(CupsPrintTest.Ppm.read(dir.resolve("page-" + n + ".ppm")), dpiX, dpiY));
            Files.delete(dir.resolve("page-" + n + ".ppm"));
        }
        return pages;
    }

    /** The pages of a CUPS or PWG raster stream, at the resolution each page's header gives. */
    static List<Rendered> decodeRaster(Path rasterPages, Path raster, Path dir) throws Exception {
        Files.createDirectories(dir);
        List<String> lines = run(300, dir.resolve("raster_pages.log"), rasterPages.toString(), raster.toString(),
                dir.toString());
        Pattern header = Pattern.compile("^page=(\\d+) width=\\d+ height=\\d+ dpi=(\\d+)x(\\d+) .*");
        List<Rendered> pages = new ArrayList<>();
        for (String line : lines) {
            Matcher m = header.matcher(line);
            if (m.matches()) {
                Path page = dir.resolve("page-" + m.group(1) + ".ppm");
                pages.add(new Rendered(CupsPrintTest.Ppm.read(page), Integer.parseInt(m.group(2)),
                        Integer.parseInt(m.group(3))));
                Files.delete(page);
            }
        }
        return pages;
    }

    /**
     * The rendered sheet is the paper: its width and length in pixels within one
     * pixel of the paper's own, portrait or, for a landscape page sent turned,
     * landscape.
     */
    static void assertThePaper(String what, Rendered rendered, Geometry g) {
        assertEquals(g.dpiX + "x" + g.dpiY, rendered.dpiX + "x" + rendered.dpiY, what + ": the device's resolution");
        CupsPrintTest.Ppm p = rendered.paper;
        double w = g.paper.widthPixels();
        double l = g.paper.lengthPixels();
        boolean portrait = Math.abs(p.width - w) < 1 && Math.abs(p.height - l) < 1;
        boolean turned = g.landscape && Math.abs(p.width - (double) g.paper.length * g.dpiX / HUNDREDTHS_PER_INCH) < 1
                && Math.abs(p.height - (double) g.paper.width * g.dpiY / HUNDREDTHS_PER_INCH) < 1;
        assertTrue(portrait || turned, String.format("%s: the sheet is %d x %d pixels, the paper %.2f x %.2f",
                what, p.width, p.height, w, l));
    }

    /**
     * Every pixel of the rendered sheet: the stand-in's page (and the plan's) inside
     * the printable area, white outside. A landscape page on a portrait sheet lies a
     * quarter turn anticlockwise: its x runs up the sheet from the bottom, its y
     * across from the left.
     */
    static void comparePaper(String what, Rendered rendered, BufferedImage standIn, int[] planned,
            List<PrintPlan.Image> images, Geometry g) {
        CupsPrintTest.Ppm paper = rendered.paper;
        assertEquals(g.width + "x" + g.height, standIn.getWidth() + "x" + standIn.getHeight(), what + ": stand-in page");
        boolean turned = g.landscape && paper.height > paper.width;
        int reachX = turned ? g.offsetY + g.height : g.offsetX + g.width;
        int reachY = turned ? g.offsetX + g.width : g.offsetY + g.height;
        assertTrue(paper.width >= reachX && paper.height >= reachY, what + ": rendered paper " + paper.width + "x"
                + paper.height + " holds the printable area");
        int mismatches = 0;
        StringBuilder shown = new StringBuilder();
        for (int y = 0; y < paper.height; y++) {
            for (int x = 0; x < paper.width; x++) {
                int px = turned ? paper.height - 1 - y - g.offsetX : x - g.offsetX;
                int py = turned ? x - g.offsetY : y - g.offsetY;
                boolean printable = px >= 0 && px < g.width && py >= 0 && py < g.height;
                int got = paper.rgb(x, y);
                int want = printable ? standIn.getRGB(px, py) & 0xFFFFFF : 0xFFFFFF;
                boolean same = got == want && (!printable || planned[py * g.width + px] == want);
                if (!same && mismatches++ < SHOWN_MISMATCHES) {
                    shown.append(String.format("%n  sheet (%d,%d) page (%d,%d) %s: expected #%06x, got #%06x", x, y,
                            px, py, printable ? PrintPlan.ownerOf(images, px, py) : "margin", want, got));
                }
            }
        }
        if (mismatches > 0) {
            fail(what + ": " + mismatches + " pixel(s) differ" + shown);
        }
    }
}
