/*
 * Nothing leaks: a whole print in a fresh JVM, and at its exit the stand-in's
 * report must show no device context, bitmap or heap block still alive, no
 * global block beyond the chosen printer's two settings blocks (the session
 * keeps them for the library's lifetime), and no handle used after deletion
 * or never made.
 */
package calvorne.core.print;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;

class LeakTest {
    @TempDir
    Path tmp;

    @Test
    void aWholePrintLeavesNothingBehind() throws Exception {
        Path report = tmp.resolve("print.report");
        Child child = Child.run("whole-print", Map.of(
                "TARNWICK_STANDIN_PRINTERS", "Test Printer,test-driver,LPT1:,100,100,400,300",
                "TARNWICK_STANDIN_OUTPUT", tmp.resolve("pages").toString(),
                "TARNWICK_STANDIN_REPORT", report.toString()), tmp);
        assertEquals("ok", child.get("printed"), "the whole print in a fresh JVM\n" + child);
        assertNothingLeaked(report);

        List<Path> pages = new ArrayList<>();
        for (String line : Child.lines(report)) {
            if (line.startsWith("page=")) {
                pages.add(Path.of(line.substring("page=".length())));
            }
        }
        List<List<PrintPlan.Image>> plan = PrintPlan.pages();
        assertEquals(plan.size(), pages.size(), "pages in the report: " + pages);
        for (int i = 0; i < pages.size(); i++) {
            PageCheck.assertPrinted(pages.get(i), plan.get(i), PrintPlan.DOC_NAME, 100, 100);
        }
    }

    /** Asserts the stand-in's end-of-process report: nothing alive that should not be, nothing misused. */
    static void assertNothingLeaked(Path report) throws IOException {
        assertTrue(Files.exists(report), "no report written at exit: " + report);
        Map<String, Long> counts = new HashMap<>();
        for (String line : Child.lines(report)) {
            int eq = line.indexOf('=');
            if (eq > 0 && !line.startsWith("page=")) {
                counts.put(line.substring(0, eq), Long.parseLong(line.substring(eq + 1).trim()));
            }
        }
        String all = String.join(", ", Child.lines(report));
        assertAll("report " + all,
                () -> assertEquals(0L, counts.get("live.dc"), "device contexts alive"),
                () -> assertEquals(0L, counts.get("live.bitmap"), "bitmaps alive"),
                () -> assertEquals(0L, counts.get("live.heap"), "heap blocks alive"),
                () -> assertTrue(counts.containsKey("live.global") && counts.get("live.global") <= 2,
                        "global blocks alive beyond the printer's two settings blocks"),
                () -> assertEquals(0L, counts.get("invalid"), "invalid handles used"));
    }
}
