/*
 * The VM ends while a daemon thread is inside drawBytes (ExitWhileDrawing),
 * by System.exit and by main returning: the process ends as asked, without a
 * crash, an error file or a sanitizer report, and the stand-in's report is
 * written with no handle misused, showing the thread inside the library. What
 * it held when the process ended (its page, band and buffers, the printer DC)
 * goes with the process.
 */
package calvorne.core.print;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Map;
import java.util.stream.Stream;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.TestFactory;
import org.junit.jupiter.api.io.TempDir;

class ExitWhileDrawingTest {
    @TempDir
    Path tmp;

    @TestFactory
    Stream<DynamicTest> theProcessEndsCleanlyUnderARunningFeeder() {
        return Stream.of("exit", "return").map(ending -> DynamicTest.dynamicTest(ending, () -> {
            Path dir = Files.createDirectories(tmp.resolve(ending));
            Path report = dir.resolve("report");
            Child child = Child.run(Map.of(
                    "TARNWICK_STANDIN_PRINTERS", ExitWhileDrawing.PRINTER,
                    "TARNWICK_STANDIN_OUTPUT", dir.resolve("pages").toString(),
                    "TARNWICK_STANDIN_REPORT", report.toString()),
                    dir, ending, ExitWhileDrawing.class.getName(), ending);
            assertEquals(ending, child.get("ending"), "the program reached its end\n" + child);
            ConcurrencyTest.assertSurvived(child, dir);
            assertTrue(Files.exists(report), "no report written at unload\n" + child);
            List<String> lines = Child.lines(report);
            assertTrue(lines.contains("invalid=0"), "handles misused: " + lines);
            assertTrue(lines.contains("lock.busy=1"), "the feeding thread was inside the library at unload: " + lines);
        }));
    }
}
