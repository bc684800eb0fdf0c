/*
 * Two or three threads calling the library at once (Concurrency, each case in
 * a fresh JVM): the library takes one call at a time, so whatever the threads
 * do, the VM survives, no sanitizer complains, every result is one that some
 * serial order of the same calls gives, every page ended by a true endPage is
 * on paper and whole, and the process ends with nothing leaked.
 *
 * What "some serial order" allows is checked on the pages themselves: an image
 * is one band, so it reaches the page complete or not at all; each of its rows
 * names the thread, page and row it came from, and the rows of one thread keep
 * their order, whatever the other thread fed in between.
 */
package calvorne.core.print;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;

import java.awt.image.BufferedImage;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.function.Consumer;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.TestFactory;
import org.junit.jupiter.api.io.TempDir;

class ConcurrencyTest {
    private static final String PRINTER = "Test Printer,test-driver,LPT1:,100,100,400,300";
    private static final int W = Concurrency.W;
    private static final int H = Concurrency.H;

    @TempDir
    Path tmp;

    /** What a case's program printed and the pages it left, read back. */
    static final class Outcome {
        final Child child;
        final List<Path> pages = new ArrayList<>();
        final List<BufferedImage> images = new ArrayList<>();
        final Map<String, String> report = new HashMap<>();

        Outcome(Child child) {
            this.child = child;
        }

        int count(String key) {
            return Integer.parseInt(child.get(key));
        }

        /** The thread-0 page lines, "page&lt;p&gt;" to its comma-separated results. */
        Map<Integer, String[]> feederPages() {
            Map<Integer, String[]> pagesByNumber = new HashMap<>();
            child.results.forEach((key, value) -> {
                if (key.startsWith("t0.page")) {
                    pagesByNumber.put(Integer.parseInt(key.substring("t0.page".length())), value.split(","));
                }
            });
            return pagesByNumber;
        }
    }

    @TestFactory
    Stream<DynamicTest> everyInterleavingGivesASerialResult() {
        return Stream.of(
                row("endPage every millisecond while 300 pages print, a row per drawBytes", "endPage",
                        ConcurrencyTest::feederPagesWithEveryResultTruePrinted),
                row("startPage while a page prints", "startPage", ConcurrencyTest::feederPagesWithEveryResultTruePrinted),
                row("prepareDrawing of another image while a page prints", "prepareDrawing", o -> {
                }),
                row("endDoc while a page prints", "endDoc", o -> {
                }),
                row("printDialog while a page prints", "printDialog", ConcurrencyTest::everyDialogConfirmed),
                row("pageSetupDialog while a page prints", "pageSetupDialog", ConcurrencyTest::everyDialogConfirmed),
                row("three threads, each its own image on one page", "ownImages", o -> {
                }),
                row("two threads feeding the halves of one image", "halves", ConcurrencyTest::bothHalvesOnEveryPage),
                row("getPageWidth while the other thread runs dialogs", "getterDuringDialogs", o -> {
                    assertEquals("[400]", o.child.get("t1.widths"), "widths read during the dialogs");
                    String dialogs = o.child.get("t0.dialogs");
                    assertEquals(dialogs.substring(dialogs.indexOf('/') + 1), dialogs.substring(0, dialogs.indexOf('/')),
                            "every dialog confirmed: " + dialogs);
                }));
    }

    private DynamicTest row(String name, String program, Consumer<Outcome> check) {
        return DynamicTest.dynamicTest(name, () -> {
            Path dir = Files.createDirectories(tmp.resolve(program));
            Path report = dir.resolve("report");
            Child child = Child.run(Map.of(
                    "TARNWICK_STANDIN_PRINTERS", PRINTER,
                    "TARNWICK_STANDIN_OUTPUT", dir.resolve("pages").toString(),
                    "TARNWICK_STANDIN_REPORT", report.toString()),
                    dir, program, Concurrency.class.getName(), program);
            assertSurvived(child, dir);
            assertEquals("ok", child.get("done"), "the program ran to its end\n" + child);
            LeakTest.assertNothingLeaked(report);

            Outcome outcome = new Outcome(child);
            for (String line : Child.lines(report)) {
                int eq = line.indexOf('=');
                if (line.startsWith("page=")) {
                    outcome.pages.add(Path.of(line.substring(eq + 1)));
                } else if (eq > 0) {
                    outcome.report.put(line.substring(0, eq), line.substring(eq + 1));
                }
            }
            System.out.println(name + ": lock.entered=" + outcome.report.get("lock.entered") + " lock.waited="
                    + outcome.report.get("lock.waited") + " pages=" + outcome.pages.size());

            int endedTrue = 0;
            for (String key : child.results.keySet()) {
                if (key.endsWith(".endPage.true")) {
                    endedTrue += outcome.count(key);
                }
            }
            assertEquals(endedTrue, outcome.pages.size(), "every true endPage, and only those, put a page on paper");
            for (Path page : outcome.pages) {
                outcome.images.add(PageCheck.read(page).image);
                assertSerialPage(page, outcome.images.get(outcome.images.size() - 1));
            }
            check.accept(outcome);
            assertEquals("0", outcome.report.get("lock.busy"), "a critical section held at unload: " + outcome.report);
        });
    }

    /** The JVM ended by itself, without a crash report and without a sanitizer's. */
    static void assertSurvived(Child child, Path dir) throws IOException {
        try (Stream<Path> files = Files.list(dir)) {
            List<Path> crashes = files.filter(f -> f.getFileName().toString().startsWith("hs_err"))
                    .collect(Collectors.toList());
            assertEquals(List.of(), crashes, "the VM crashed\n" + child);
        }
        for (String mark : List.of("AddressSanitizer", "runtime error:", "UndefinedBehaviorSanitizer", "SIGSEGV")) {
            assertFalse(child.stderr.contains(mark), "sanitizer or signal report (" + mark + ")\n" + child);
        }
        assertEquals(0, child.exitCode, "exit code\n" + child);
    }

    /**
     * A page as some serial order of the calls prints it: white but for the
     * images' places, each either white or a whole image whose rows come from
     * one page's feeding, every thread's rows in the order it fed them.
     */
    static void assertSerialPage(Path file, BufferedImage image) {
        for (int y = 0; y < image.getHeight(); y++) {
            for (int x = 0; x < image.getWidth(); x++) {
                if (placeOf(x, y) < 0 && (image.getRGB(x, y) & 0xFFFFFF) != 0xFFFFFF) {
                    fail(file + ": (" + x + "," + y + ") is not white, outside every image's place");
                }
            }
        }
        for (int left : Concurrency.LEFT) {
            List<int[]> rows = new ArrayList<>();
            for (int r = 0; r < H; r++) {
                int rgb = image.getRGB(left, Concurrency.TOP + r) & 0xFFFFFF;
                for (int x = left; x < left + W; x++) {
                    assertEquals(rgb, image.getRGB(x, Concurrency.TOP + r) & 0xFFFFFF,
                            file + ": row " + r + " of the image at " + left + " is not one colour");
                }
                rows.add(rgb == 0xFFFFFF ? null : Concurrency.decode(rgb));
                if (rgb != 0xFFFFFF) {
                    assertNotNull(rows.get(r), file + ": row " + r + " at " + left + " is no fed row: "
                            + Integer.toHexString(rgb));
                }
            }
            if (rows.stream().allMatch(r -> r == null)) {
                continue;
            }
            assertTrue(rows.stream().allMatch(r -> r != null), file + ": the image at " + left + " is partly printed");
            int page = rows.get(0)[1];
            Map<Integer, Integer> lastRowOfThread = new HashMap<>();
            for (int[] row : rows) {
                assertEquals(page, row[1], file + ": rows of two pages in the image at " + left);
                int previous = lastRowOfThread.getOrDefault(row[0], -1);
                assertTrue(row[2] > previous, file + ": rows of thread " + row[0] + " out of order at " + left);
                lastRowOfThread.put(row[0], row[2]);
            }
        }
    }

    private static int placeOf(int x, int y) {
        for (int i = 0; i < Concurrency.LEFT.length; i++) {
            int left = Concurrency.LEFT[i];
            if (x >= left && x < left + W && y >= Concurrency.TOP && y < Concurrency.TOP + H) {
                return i;
            }
        }
        return -1;
    }

    /** The whole image of thread 0's page p, rows 0 to H - 1 in order, at its own place. */
    private static boolean printsWhole(BufferedImage image, int left, int thread, int page) {
        for (int r = 0; r < H; r++) {
            if ((image.getRGB(left, Concurrency.TOP + r) & 0xFFFFFF) != Concurrency.rowRgb(thread, page, r)) {
                return false;
            }
        }
        return true;
    }

    /** A page of thread 0 whose every call succeeded is on paper, whole. */
    private static void feederPagesWithEveryResultTruePrinted(Outcome o) {
        o.feederPages().forEach((p, results) -> {
            if (List.of(results).equals(List.of("true", "1", H + "/" + H, "true"))) {
                boolean found = o.images.stream().anyMatch(i -> printsWhole(i, Concurrency.LEFT[0], 0, p));
                assertTrue(found, "page " + p + ": every call succeeded, yet its image is on no page");
            }
        });
    }

    private static void everyDialogConfirmed(Outcome o) {
        String calls = o.child.get("t1.calls");
        assertEquals(calls.substring(calls.indexOf('/') + 1), calls.substring(0, calls.indexOf('/')),
                "every dialog confirmed: " + calls);
    }

    /** Both threads fed all their rows into the one image, and every page printed it whole. */
    private static void bothHalvesOnEveryPage(Outcome o) {
        for (int p = 0; p < 60; p++) {
            assertEquals("true,1," + H / 2 + "/" + H / 2 + ",true", o.child.get("t0.page" + p), "thread 0, page " + p);
            assertEquals("-1," + H / 2 + "/" + H / 2, o.child.get("t1.page" + p), "thread 1, page " + p);
        }
        assertEquals(60, o.pages.size(), "pages printed");
        for (int i = 0; i < o.pages.size(); i++) {
            for (int r = 0; r < H; r++) {
                int rgb = o.images.get(i).getRGB(Concurrency.LEFT[0], Concurrency.TOP + r) & 0xFFFFFF;
                assertNotNull(Concurrency.decode(rgb), o.pages.get(i) + ": row " + r + " of the image is missing");
            }
        }
    }
}
