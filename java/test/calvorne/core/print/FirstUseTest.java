/*
 * What the library does on first use, each case in a fresh JVM with its own
 * printers: without a printer every getter answers -1 and the default printer
 * is asked for exactly once; with one, its name is there before any dialog;
 * and startDoc alone never makes the printer current.
 */
package calvorne.core.print;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.nio.file.Path;
import java.util.List;
import java.util.Map;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestFactory;
import org.junit.jupiter.api.io.TempDir;

class FirstUseTest {
    private static final String FIRST = "First Printer,drv-a,LPT1:,300,300,2480,3508";
    private static final String SECOND = "B\u00fcro-Drucker 2,drv-b,\\\\srv\\b,600,1200,4800,6600";

    @TempDir
    Path tmp;

    @TestFactory
    Stream<DynamicTest> withoutPrinterEveryGetterIsMinusOneAndTheDefaultIsAskedOnce() {
        return Stream.of(
                noPrinter("no printer installed", Map.of("TARNWICK_STANDIN_PRINTERS", "")),
                noPrinter("printers, but none is the default",
                        Map.of("TARNWICK_STANDIN_PRINTERS", FIRST + ";" + SECOND, "TARNWICK_STANDIN_DEFAULT", "none")));
    }

    private DynamicTest noPrinter(String name, Map<String, String> printers) {
        return DynamicTest.dynamicTest(name, () -> {
            Path trace = tmp.resolve(name.replace(' ', '-') + ".trace");
            Map<String, String> env = new java.util.HashMap<>(printers);
            env.put("TARNWICK_STANDIN_TRACE", trace.toString());
            Child child = Child.run("getters-first", env, tmp);
            assertEquals("-1,-1,-1,-1", child.get("getters.1"), "first round of getters\n" + child);
            assertEquals("-1,-1,-1,-1", child.get("getters.2"), "second round of getters");
            assertEquals("false", child.get("startDoc"));
            assertEquals("null", child.get("name"), "getPrinterName with no printer chosen");

            List<String> queries = traced(trace, "PrintDlgW");
            assertEquals(1, queries.size(), "PrintDlgW calls, expected the one default query: " + queries);
            Map<String, String> query = fields(queries.get(0));
            assertEquals("0x14044c", query.get("Flags").toLowerCase(), "default-query flags " + queries.get(0));
            assertEquals("120", query.get("lStructSize"), "PRINTDLGW size on 64-bit " + queries.get(0));
            assertEquals("0", query.get("result"), "the query finds no default printer " + queries.get(0));
            assertEquals(List.of(), traced(trace, "StartDocW"), "startDoc without a printer DC");
        });
    }

    @TestFactory
    Stream<DynamicTest> theDefaultPrinterIsNamedBeforeAnyDialog() {
        return Stream.of(
                named("embedded virtual printer", Map.of(), "\"Tarnwick Virtual Printer\"", "4960"),
                named("first of two by default", Map.of("TARNWICK_STANDIN_PRINTERS", FIRST + ";" + SECOND),
                        "\"First Printer\"", "2480"),
                named("second of two, non-ASCII name",
                        Map.of("TARNWICK_STANDIN_PRINTERS", FIRST + ";" + SECOND, "TARNWICK_STANDIN_DEFAULT", "1"),
                        "\"B\u00fcro-Drucker 2\"", "4800"),
                named("driver name beyond ASCII", Map.of("TARNWICK_STANDIN_PRINTERS", "P,pilote-\u00e9,LPT1:,100,100,400,300"),
                        "\"P\"", "400"),
                named("empty device name", Map.of("TARNWICK_STANDIN_PRINTERS", ",driver,LPT1:,100,100,400,300"),
                        "\"\"", "400"));
    }

    private DynamicTest named(String name, Map<String, String> printers, String expectedName, String expectedWidth) {
        return DynamicTest.dynamicTest(name, () -> {
            Child child = Child.run("name-first", printers, tmp);
            assertEquals(expectedName, child.get("name"), "getPrinterName as the first call\n" + child);
            assertEquals(expectedWidth, child.get("width"));
            assertEquals("true", child.get("pageSetupDialog"), "the dialog confirmed on that printer");
            assertEquals(expectedWidth, child.get("width.afterDialog"));
        });
    }

    @Test
    void startDocAsTheFirstCallDoesNotMakeThePrinterCurrent() throws Exception {
        Path trace = tmp.resolve("startdoc.trace");
        Child child = Child.run("startdoc-first",
                Map.of("TARNWICK_STANDIN_TRACE", trace.toString(), "TARNWICK_STANDIN_OUTPUT", tmp.toString()), tmp);
        assertEquals("false", child.get("startDoc"), "startDoc before anything made the printer DC\n" + child);
        assertEquals("4960", child.get("width"), "the getter makes the DC of the embedded printer");
        assertEquals("true", child.get("startDoc.afterGetter"));
        assertEquals("true", child.get("endDoc"));
        assertEquals(1, traced(trace, "StartDocW").size(), "only the second startDoc reaches StartDocW");
    }

    /** The trace lines of one platform function. */
    private static List<String> traced(Path trace, String function) throws java.io.IOException {
        return Child.lines(trace).stream().filter(l -> l.startsWith(function + " ") || l.equals(function))
                .collect(Collectors.toList());
    }

    /** The key=value fields of a trace line. */
    private static Map<String, String> fields(String line) {
        return Stream.of(line.split(" ")).filter(f -> f.contains("="))
                .collect(Collectors.toMap(f -> f.substring(0, f.indexOf('=')), f -> f.substring(f.indexOf('=') + 1),
                        (a, b) -> b));
    }
}
