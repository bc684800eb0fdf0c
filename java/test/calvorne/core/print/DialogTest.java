/*
 * The printer dialogs as the Java side sees them, in a fresh JVM whose dialog
 * user answers from a script: what each answer gives as the result, what lands
 * in the range array, and which printer the session holds afterwards.
 */
package calvorne.core.print;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.TestFactory;
import org.junit.jupiter.api.io.TempDir;

class DialogTest {
    private static final String FIRST = "First Printer,drv-a,LPT1:,300,300,2480,3508";
    private static final String SECOND = "Second Printer,drv-b,LPT2:,600,600,4800,6600";

    /** A dialog call, the user's answer, and what the Java side must see afterwards. */
    private static final class Step {
        final String call;
        final String answer;
        final String result;
        final String range;
        final String printer;
        final String width;

        Step(String call, String answer, String result, String range, String printer, String width) {
            this.call = call;
            this.answer = answer;
            this.result = result;
            this.range = range;
            this.printer = printer;
            this.width = width;
        }
    }

    private static final List<Step> STEPS = List.of(
            new Step("print:5", "cancel", "false", "0,0", "First Printer", "2480"),
            new Step("print:5", "ok:printer=1,from=2,to=3", "true", "2,3", "Second Printer", "4800"),
            new Step("print:5", "fail:0x1006", "false", "0,0", "Second Printer", "4800"),
            // Confirmed, but with a dialog error: the error box, false, and the new printer stays.
            new Step("print:5", "ok:error=0xFFFF", "false", "1,5", "Second Printer", "4800"),
            new Step("setup", "cancel", "false", "-", "Second Printer", "4800"),
            new Step("setup", "ok:printer=0", "true", "-", "First Printer", "2480"),
            // Page numbers are 16 bits wide: 70000 offers pages 1 to 4464.
            new Step("print:70000", "ok", "true", "1,4464", "First Printer", "2480"));

    @TempDir
    Path tmp;

    @TestFactory
    List<DynamicTest> eachAnswerGivesItsResultRangeAndPrinter() throws Exception {
        List<String> args = new ArrayList<>(List.of("dialogs"));
        List<String> answers = new ArrayList<>();
        for (Step step : STEPS) {
            args.add(step.call);
            answers.add(step.answer);
        }
        Child child = Child.run(Map.of(
                "TARNWICK_STANDIN_PRINTERS", FIRST + ";" + SECOND,
                "TARNWICK_STANDIN_DIALOG", String.join(";", answers)), tmp, "dialogs",
                Scenario.class.getName(), args.toArray(new String[0]));

        List<DynamicTest> tests = new ArrayList<>();
        for (int i = 0; i < STEPS.size(); i++) {
            Step step = STEPS.get(i);
            String n = String.valueOf(i + 1);
            tests.add(DynamicTest.dynamicTest(n + " " + step.call + " answered " + step.answer, () -> {
                String where = step.call + " answered " + step.answer + "\n" + child;
                assertEquals(step.result, child.get(n + ".result"), "result of " + where);
                assertEquals(step.range, child.get(n + ".range"), "range after " + where);
                assertEquals("\"" + step.printer + "\"", child.get(n + ".name"), "printer after " + where);
                assertEquals(step.width, child.get(n + ".width"), "page width after " + where);
            }));
        }
        tests.add(DynamicTest.dynamicTest("the dialog error shows its box once", () -> {
            assertEquals(1, child.stderr.split("Error Occured!!", -1).length - 1, child.toString());
            assertEquals(true, child.stderr.contains("Printout"), child.toString());
        }));
        return tests;
    }
}
