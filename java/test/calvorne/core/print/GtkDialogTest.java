/*
 * The desktop's print dialogs in the Linux build over CUPS: GTK 3's print and
 * page setup dialogs on an X display (Xvfb), answered with the keyboard
 * through xdotool as a user would, each run in a fresh JVM; and the cases in
 * which no dialog can be shown (no display, GTK 2 in the JVM), which must
 * answer false at once and keep the printer. A child JVM that hangs fails its
 * test by the timeout.
 *
 * Runs only when the build names its test queues (tarnwick.test.dialogQueues:
 * a cups-pdf queue with the PPD tarnwick.test.stockPpd, then a queue with
 * another default paper) and the JVM has DISPLAY set. The children take the
 * first queue as their default printer (PRINTER, which CUPS honours).
 */
package calvorne.core.print;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestFactory;
import org.junit.jupiter.api.io.TempDir;

class GtkDialogTest {
    private static final long CHILD_TIMEOUT_SECONDS = 60;
    private static final String PRINT = "Print";
    private static final String SETUP = "Page Setup";
    /** The tests' class of TwkCupsA4 and TwkCupsBorderless: A4 with margins of 18 points at 300 dpi. */
    private static final String CLASS = "TwkCupsClass";
    private static final String CLASS_METRICS = "2329,3358,300,300";

    private static String stock;
    private static String other;
    private static Path stockPpd;

    @TempDir
    Path tmp;

    @BeforeAll
    static void queues() {
        String queues = System.getProperty("tarnwick.test.dialogQueues");
        assumeTrue(queues != null, "not the dialog run of the CUPS build");
        String[] names = queues.split(",");
        stock = names[0];
        other = names[1];
        stockPpd = Path.of(System.getProperty("tarnwick.test.stockPpd"));
        assertTrue(System.getenv("DISPLAY") != null, "DISPLAY must name the test's X server");
    }

    /**
     * Keys that choose a printer in the print dialog: into the printer list, then
     * its type-ahead search, which selects the first queue whose name starts so;
     * Return confirms.
     */
    private static List<String> choosePrinter(String queue) {
        return List.of("key Tab", "type " + queue, "key Return");
    }

    /** One dialog, the user's keys, and what the Java side must see afterwards. */
    private record Step(String call, String title, List<String> keys, String result, String range,
            String printer, String metrics) {
    }

    @TestFactory
    List<DynamicTest> theDialogsGiveTheUsersChoiceToTheSession() throws Exception {
        String stockMetrics = defaultMetrics(stock);
        String otherMetrics = defaultMetrics(other);
        String a5Landscape = a5LandscapeMetrics(stockMetrics);
        List<Step> steps = List.of(
                new Step("print:5", PRINT, List.of("key alt+e", "type 2-3", "key Return"),
                        "true", "2,3", stock, stockMetrics),
                // Another printer: the DC is replaced and the metrics are read from it. The
                // paper, left as offered, is the new printer's own (Letter, not A4).
                new Step("print:5", PRINT, choosePrinter(other), "true", "1,5", other, otherMetrics),
                new Step("print:5", PRINT, List.of("key alt+c"), "false", "0,0", other, otherMetrics),
                new Step("print:5", PRINT, List.of("key Escape"), "false", "0,0", other, otherMetrics),
                // A class is listed and chosen as a printer, with the margins that all its
                // members can print in (tests/cups/cups-queues.sh).
                new Step("print:5", PRINT, choosePrinter(CLASS), "true", "1,5", CLASS, CLASS_METRICS),
                new Step("print:5", PRINT, choosePrinter(stock), "true", "1,5", stock, stockMetrics),
                // Landscape (the radio button below portrait), then the paper after A4 in
                // the stock PPD's list, A5; Apply.
                new Step("setup", SETUP, List.of("key Tab", "key Tab", "key Down", "key shift+Tab", "key Down",
                        "key alt+a"), "true", "-", stock, a5Landscape),
                new Step("setup", SETUP, List.of("key alt+c"), "false", "-", stock, a5Landscape),
                new Step("setup", SETUP, List.of("key Escape"), "false", "-", stock, a5Landscape));

        List<String> args = new ArrayList<>();
        for (Step step : steps) {
            args.add(step.call);
        }
        DialogChild child = DialogChild.start(tmp, "dialogs", Map.of(), List.of(), args);
        List<String> driven = new ArrayList<>();
        try (child) {
            for (Step step : steps) {
                driven.add(Xdotool.answer(step.title, step.keys));
            }
            child.finish();
        }

        List<DynamicTest> tests = new ArrayList<>();
        for (int i = 0; i < steps.size(); i++) {
            Step step = steps.get(i);
            String n = String.valueOf(i + 1);
            String where = step.call + " answered " + step.keys + " (" + driven.get(i) + ")\n" + child;
            tests.add(DynamicTest.dynamicTest(n + " " + step.call + " answered " + step.keys, () -> {
                assertEquals(step.result, child.get(n + ".result"), "result of " + where);
                assertEquals(step.range, child.get(n + ".range"), "range after " + where);
                assertEquals("\"" + step.printer + "\"", child.get(n + ".name"), "printer after " + where);
                assertEquals(step.metrics, child.get(n + ".metrics"), "metrics after " + where);
            }));
        }
        return tests;
    }

    /**
     * The user's borderless twin (lpoptions media=A4.Borderless on the queue with both
     * twins) is the paper that the print dialog offers and, left as offered, gives back:
     * the page stays without margins. (GTK's page setup dialog matches the paper
     * offered with the printer's list by its size and gives back the bordered twin.)
     */
    @Test
    void theUsersBorderlessPaperStaysThroughTheDialogs() throws Exception {
        Path home = Files.createDirectories(tmp.resolve("borderless-home/.cups")).getParent();
        Files.writeString(home.resolve(".cups/lpoptions"), "Dest TwkCupsBorderless media=A4.Borderless\n");
        String borderless = "2479,3508,300,300";
        List<Step> steps = List.of(
                new Step("print:5", PRINT, List.of("key Return"), "true", "1,5", "TwkCupsBorderless", borderless),
                new Step("print:5", PRINT, List.of("key Return"), "true", "1,5", "TwkCupsBorderless", borderless));
        List<String> args = new ArrayList<>();
        for (Step step : steps) {
            args.add(step.call);
        }
        DialogChild child = DialogChild.start(tmp, "borderless", Map.of("PRINTER", "TwkCupsBorderless", "HOME",
                home.toString()), List.of(), args);
        List<String> driven = new ArrayList<>();
        try (child) {
            for (Step step : steps) {
                driven.add(Xdotool.answer(step.title, step.keys));
            }
            child.finish();
        }
        assertEquals(borderless, child.get("0.metrics"), "the default printer's page\n" + child);
        for (int i = 0; i < steps.size(); i++) {
            Step step = steps.get(i);
            String n = String.valueOf(i + 1);
            String where = step.call + " answered " + step.keys + " (" + driven.get(i) + ")\n" + child;
            assertEquals(step.result, child.get(n + ".result"), "result of " + where);
            assertEquals(step.metrics, child.get(n + ".metrics"), "metrics after " + where);
        }
    }

    /**
     * No dialog can be shown: both dialogs answer false at once and the default
     * printer stays, with its metrics. No display at all, a display that does not
     * answer, and GTK 2 in the JVM (the JDK's GTK look and feel on an X display).
     */
    @TestFactory
    List<DynamicTest> withoutADialogBothAnswerFalseAndKeepThePrinter() throws Exception {
        String stockMetrics = defaultMetrics(stock);
        List<String> gtk2 = List.of("-Djava.awt.headless=false",
                "-Dswing.defaultlaf=com.sun.java.swing.plaf.gtk.GTKLookAndFeel", "-Djdk.gtk.version=2");
        record Case(String name, Map<String, String> env, List<String> jvm, List<String> args, String why) {
        }
        List<Case> cases = List.of(
                new Case("no DISPLAY", Map.of("DISPLAY", ""), List.of(), List.of("print:5", "setup"),
                        "no print dialog: no display"),
                new Case("a DISPLAY nobody serves", Map.of("DISPLAY", ":77777"), List.of(),
                        List.of("print:5", "setup"), "no print dialog: no display"),
                // The dialog tests' GTK module is for GTK 3 (Xdotool.java).
                new Case("GTK 2 in the JVM", Map.of("GTK_MODULES", ""), gtk2, List.of("frame", "print:5", "setup"),
                        "no print dialog: GTK 2 is loaded in this process"));
        List<DynamicTest> tests = new ArrayList<>();
        for (Case c : cases) {
            tests.add(DynamicTest.dynamicTest(c.name, () -> {
                DialogChild child = DialogChild.start(tmp, c.name.replace(' ', '-'), c.env, c.jvm, c.args);
                try (child) {
                    child.finish();
                }
                if (c.jvm.equals(gtk2)) {
                    assertEquals("true", child.get("gtk2"), "the look and feel loaded GTK 2\n" + child);
                    assertEquals("true", child.get("paints"), "the JVM's own painting\n" + child);
                }
                for (String n : List.of("1", "2")) {
                    assertEquals("false", child.get(n + ".result"), c.name + "\n" + child);
                    assertEquals("\"" + stock + "\"", child.get(n + ".name"), c.name + "\n" + child);
                    assertEquals(stockMetrics, child.get(n + ".metrics"), c.name + "\n" + child);
                }
                assertEquals("0,0", child.get("1.range"), c.name + "\n" + child);
                assertEquals(1, child.stderr().split(c.why, -1).length - 1, "the reason, once\n" + child);
            }));
        }
        return tests;
    }

    /**
     * With the JDK's GTK look and feel on GTK 3 (-Djdk.gtk.version=3) the dialog
     * works beside the JVM's own GTK, and a window of the application owns it.
     */
    @Test
    void besideTheGtk3LookAndFeelTheApplicationsWindowOwnsTheDialog() throws Exception {
        DialogChild child = DialogChild.start(tmp, "gtk3-laf", Map.of(),
                List.of("-Djava.awt.headless=false",
                        "-Dswing.defaultlaf=com.sun.java.swing.plaf.gtk.GTKLookAndFeel", "-Djdk.gtk.version=3"),
                List.of("frame", "print:3"));
        String frame;
        List<String> transientFor;
        try (child) {
            String dialog = Xdotool.waitForWindow(PRINT);
            frame = Xdotool.waitForWindow(GtkDialogScenario.FRAME_TITLE);
            transientFor = Xdotool.run("xprop", "-id", dialog, "WM_TRANSIENT_FOR");
            Xdotool.answer(PRINT, List.of("key Return"));
            child.finish();
        }
        assertEquals("true", child.get("1.result"), child.toString());
        assertEquals("1,3", child.get("1.range"), child.toString());
        assertEquals("false", child.get("gtk2"), child.toString());
        assertEquals("true", child.get("paints"), "the JVM's own GTK painting after the dialog\n" + child);
        Matcher owner = Pattern.compile("window id # (0x[0-9a-f]+)").matcher(String.join("\n", transientFor));
        assertTrue(owner.find(), "the dialog has no owner: " + transientFor + "\n" + child);
        assertEquals(Long.parseLong(frame), Long.decode(owner.group(1)), "owner of the dialog\n" + child);
    }

    /**
     * A dialog before the application's first GTK window: the dialog brings GTK 3
     * in, the JDK's look and feel then takes it up instead of GTK 2, and both
     * keep working.
     */
    @Test
    void aDialogBeforeTheLookAndFeelLeavesItGtk3() throws Exception {
        DialogChild child = DialogChild.start(tmp, "dialog-first", Map.of(),
                List.of("-Djava.awt.headless=false",
                        "-Dswing.defaultlaf=com.sun.java.swing.plaf.gtk.GTKLookAndFeel"),
                List.of("print:3", "frame", "print:3"));
        try (child) {
            Xdotool.answer(PRINT, List.of("key Return"));
            Xdotool.waitForWindow(GtkDialogScenario.FRAME_TITLE);
            Xdotool.answer(PRINT, List.of("key Return"));
            child.finish();
        }
        for (String n : List.of("1", "2")) {
            assertEquals("true", child.get(n + ".result"), child.toString());
            assertEquals("1,3", child.get(n + ".range"), child.toString());
        }
        assertEquals("false", child.get("gtk2"), child.toString());
        assertEquals("true", child.get("paints"), child.toString());
    }

    /** The metrics of a queue as the default printer of a fresh JVM (PRINTER names it). */
    private String defaultMetrics(String queue) throws Exception {
        DialogChild child = DialogChild.start(tmp, "default-" + queue, Map.of("PRINTER", queue), List.of(),
                List.of());
        try (child) {
            child.finish();
        }
        assertEquals("\"" + queue + "\"", child.get("0.name"), child.toString());
        return child.get("0.metrics");
    }

    /**
     * A5 landscape on the stock queue, from its PPD: the paper in points, to
     * hundredths of a millimetre as CUPS rounds them, to whole device pixels
     * (down); no margins on that queue. The page's width is the paper's length.
     */
    private String a5LandscapeMetrics(String stockMetrics) throws IOException {
        Matcher m = Pattern.compile("\\*PaperDimension A5/[^:]*: \"([0-9.]+) ([0-9.]+)\"")
                .matcher(Files.readString(stockPpd, StandardCharsets.ISO_8859_1));
        assertTrue(m.find(), "no A5 in " + stockPpd);
        String[] parts = stockMetrics.split(",");
        int dpiX = Integer.parseInt(parts[2]);
        int dpiY = Integer.parseInt(parts[3]);
        long width = Math.round(Double.parseDouble(m.group(1)) * 2540 / 72);
        long length = Math.round(Double.parseDouble(m.group(2)) * 2540 / 72);
        return length * dpiX / 2540 + "," + width * dpiY / 2540 + "," + dpiX + "," + dpiY;
    }

    /** A child JVM running GtkDialogScenario, started in the background. */
    private static final class DialogChild implements AutoCloseable {
        final Map<String, String> results = new LinkedHashMap<>();
        private final Process process;
        private final Path out;
        private final Path err;
        private String stdout = "";
        private String stderr = "";

        private DialogChild(Process process, Path out, Path err) {
            this.process = process;
            this.out = out;
            this.err = err;
        }

        /** env: values to set, an empty value removes the variable. */
        static DialogChild start(Path dir, String label, Map<String, String> env, List<String> jvm,
                List<String> args) throws IOException {
            Path java = Path.of(System.getProperty("java.home"), "bin", "java");
            List<String> command = new ArrayList<>(List.of(java.toString(),
                    "-Djava.library.path=" + System.getProperty("java.library.path")));
            command.addAll(jvm.isEmpty() ? List.of("-Djava.awt.headless=true") : jvm);
            command.addAll(List.of("-cp", System.getProperty("tarnwick.test.classpath"),
                    GtkDialogScenario.class.getName()));
            command.addAll(args);
            ProcessBuilder builder = new ProcessBuilder(command);
            builder.environment().remove("LPDEST");
            builder.environment().put("PRINTER", stock);
            env.forEach((name, value) -> {
                if (value.isEmpty()) {
                    builder.environment().remove(name);
                } else {
                    builder.environment().put(name, value);
                }
            });
            Path out = dir.resolve(label + ".stdout");
            Path err = dir.resolve(label + ".stderr");
            builder.redirectOutput(out.toFile());
            builder.redirectError(err.toFile());
            builder.directory(dir.toFile());
            return new DialogChild(builder.start(), out, err);
        }

        void finish() throws IOException, InterruptedException {
            boolean done = process.waitFor(CHILD_TIMEOUT_SECONDS, TimeUnit.SECONDS);
            if (!done) {
                process.destroyForcibly().waitFor();
            }
            stdout = Files.readString(out, StandardCharsets.UTF_8);
            stderr = Files.readString(err, StandardCharsets.UTF_8);
            if (!done) {
                throw new AssertionError("still running after " + CHILD_TIMEOUT_SECONDS + " s\n" + this);
            }
            for (String line : stdout.split("\n")) {
                int eq = line.indexOf('=');
                if (eq > 0) {
                    results.put(line.substring(0, eq), line.substring(eq + 1));
                }
            }
        }

        /** A child that a failed test leaves behind (a dialog still open) goes. */
        @Override
        public void close() {
            process.destroyForcibly();
        }

        String get(String key) {
            String value = results.get(key);
            if (value == null) {
                throw new AssertionError("no result '" + key + "' from the child\n" + this);
            }
            return value;
        }

        String stderr() {
            return stderr;
        }

        @Override
        public String toString() {
            return "--- stdout\n" + stdout + "--- stderr\n" + stderr;
        }
    }
}
