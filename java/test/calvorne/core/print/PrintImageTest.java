/*
 * The PrintImage program, run as a user runs it, in fresh JVMs on the test
 * printer: an image file comes out exactly (its pixels in the right channel
 * order, transparency on white, fitted and centred), the test chart's colour
 * bars come out in order, and failures give their exit codes and messages.
 */
package calvorne.core.print;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.image.BufferedImage;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Map;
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
        return Child.run(env, tmp, "print-image", PrintImage.class.getName(), args);
    }

    private Map<String, String> testPrinter() {
        return Map.of("TARNWICK_STANDIN_PRINTERS", PRINTER, "TARNWICK_STANDIN_OUTPUT", tmp.resolve("pages").toString());
    }

    /** The one page file that the program named after its "Printed 1 page(s) on ..." line. */
    private static Path printedPage(Child child) {
        assertEquals(0, child.exitCode, child.toString());
        assertEquals("Printed 1 page(s) on Test Printer:", child.stdout.get(0), child.toString());
        Path page = Path.of(child.stdout.get(1).trim());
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
        // 4 x 2 pixels, fitted to 400 x 200: each pixel becomes a 100 x 100 block.
        int[] argb = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF123456, 0xFFFFFFFF, 0xFF000000, 0xFF808080, 0x00FF00FF};
        BufferedImage image = new BufferedImage(4, 2, BufferedImage.TYPE_INT_ARGB);
        image.setRGB(0, 0, 4, 2, argb, 0, 4);
        Path file = tmp.resolve("four by two.png");
        ImageIO.write(image, "png", file.toFile());

        Path pageFile = printedPage(printImage(testPrinter(), file.toString()));
        PageCheck.Page page = PageCheck.read(pageFile);
        assertTrue(page.texts.contains("Title=four by two.png"), "document name as the title: " + page.texts);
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
                failure("the band cannot be made", "CreateDIBSection:*", new String[0], 1, "cannot place"),
                failure("unreadable image", null, new String[] {"no-such-file.png"}, 2, "cannot read"),
                failure("bad usage", null, new String[] {"a.png", "b.png"}, 2, "usage"));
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
}
