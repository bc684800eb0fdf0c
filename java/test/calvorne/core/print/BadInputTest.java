/*
 * The bad-input sweep (BadInputSweep) run in a fresh JVM: each row must give
 * its expected result, the VM must survive the whole table, and the process
 * must end with nothing leaked and no handle misused.
 */
package calvorne.core.print;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.TestFactory;
import org.junit.jupiter.api.io.TempDir;

class BadInputTest {
    @TempDir
    Path tmp;

    @TestFactory
    List<DynamicTest> everyBadInputGivesItsResult() throws Exception {
        Path report = tmp.resolve("sweep.report");
        Child child = Child.run("sweep", Map.of(
                "TARNWICK_STANDIN_PRINTERS", "Test Printer,test-driver,LPT1:,100,100,400,300",
                "TARNWICK_STANDIN_OUTPUT", tmp.toString(),
                "TARNWICK_STANDIN_REPORT", report.toString()), tmp);

        List<DynamicTest> tests = new ArrayList<>();
        tests.add(DynamicTest.dynamicTest("the JVM survives the sweep",
                () -> assertEquals(0, child.exitCode, "exit code\n" + child)));
        List<BadInputSweep.Case> cases = BadInputSweep.cases();
        for (int i = 0; i < cases.size(); i++) {
            BadInputSweep.Case c = cases.get(i);
            String key = BadInputSweep.key(i, c);
            tests.add(DynamicTest.dynamicTest(key + " -> " + c.expected, () -> {
                String result = child.get(key);
                assertTrue(c.accepts(result), (c.setup ? "setup step " : "") + key + ": expected " + c.expected
                        + ", got " + result);
            }));
        }
        tests.add(DynamicTest.dynamicTest("nothing leaked at exit", () -> LeakTest.assertNothingLeaked(report)));
        return tests;
    }
}
