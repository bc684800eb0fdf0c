/*
 * The Linux build over CUPS on driverless printers and landscape pages, judged
 * by what the printer receives (tests/driverless/driverless-up.sh makes the
 * printers, with ippeveprinter, and their queues, with lpadmin -m everywhere,
 * on a cupsd of the tests' own):
 *
 *  - each queue's metrics are those of the paper, margins and resolution that
 *    the printer itself reports (its media-col-database, in hundredths of a
 *    millimetre, and printer-resolution-default), by the library's rounding rule,
 *    on the queue's default paper and on the one the user's lpoptions names;
 *  - the whole print of PrintPlan, fitted to each queue's page, as the printer
 *    received it (the PDF an IPP Everywhere printer kept, the PWG or Apple
 *    raster that the library wrote for a printer that takes raster and not PDF,
 *    which CUPS hands on as it is, the PDF that cups-pdf wrote), rendered at the
 *    device's resolution, on each queue's own paper and, on the raster printers,
 *    on a 62 x 100 mm label too: the sheet is the paper's size,
 *    and every pixel equals, with no tolerance, the stand-in's page for a
 *    printer of the same printable size and resolution at the printable area's
 *    offset, with the paper around it white;
 *  - the same for a landscape page chosen in the page setup dialog (on Xvfb,
 *    answered with xdotool; tag "landscape"), on a portrait cups-pdf queue and
 *    on a driverless one: the page lies a quarter turn anticlockwise on the paper.
 *  - the judge itself: a PDF placed exactly by the test reaches the printers
 *    and is judged equal, portrait and turned, through CUPS' PDF pass and its
 *    rasteriser;
 *  - and, seen from outside the library, after every print the child's JVM
 *    holds no socket (CupsPrintTest.Outside), and the one job it made is found
 *    by lpstat on the tests' server, completed, none left queued or held.
 *
 * System properties: tarnwick.driverless.state (the set-up's folder: env,
 * queues), tarnwick.driverless.rasterPages (the raster_pages decoder),
 * tarnwick.driverless.attributesTest (printer-attributes.test for ipptool),
 * tarnwick.driverless.landscape (the queues of the landscape tests),
 * tarnwick.standin.library (the folder of a stand-in build's libtarnwick.so).
 */
package calvorne.core.print;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.Tag;
import org.junit.jupiter.api.TestFactory;
import org.junit.jupiter.api.io.TempDir;

class DriverlessPrintTest {
    private static final String STATE = System.getProperty("tarnwick.driverless.state");
    private static final String STANDIN_LIBRARY = System.getProperty("tarnwick.standin.library");
    private static final long JOB_SECONDS = 240;
    private static final long CHILD_SECONDS = 120;
    /** Each child runs its scenario, then says what its JVM still holds open. */
    private static final String OUTSIDE = CupsPrintTest.Outside.class.getName();
    /** Landscape in GTK's page setup dialog: the radio button below portrait; Apply. */
    private static final List<String> CHOOSE_LANDSCAPE = List.of("key Tab", "key Tab", "key Down", "key alt+a");

    /** A 62 x 100 mm label that every driverless printer of the set-up also lists. */
    private static final String LABEL = "om_label_62x100mm";

    /**
     * A queue of the set-up: kind is pdf, raster (PWG raster), urf (Apple raster) or
     * cups-pdf; spool where its documents land.
     */
    record Queue(String name, String kind, String port, Path spool, String media) {
        boolean raster() {
            return kind.equals("raster") || kind.equals("urf");
        }

        String printerUri(String server) {
            return kind.equals("cups-pdf") ? "ipp://" + server + "/printers/" + name
                    : "ipp://localhost:" + port + "/ipp/print";
        }
    }

    /**
     * A queue on a paper: its own default, or the one the user's lpoptions names
     * (userPaper; the child's HOME holds that lpoptions); byAddress: CUPS_SERVER
     * names the server by its address (127.0.0.1), not by the name it gives itself.
     */
    record Case(Queue queue, String media, boolean userPaper, boolean byAddress) {
        String label() {
            return queue.name + (userPaper ? "-lpoptions" : "") + (byAddress ? "-address" : "");
        }

        String title() {
            return queue.name + " (" + queue.kind + ", " + media + (userPaper ? " from the user's lpoptions" : "")
                    + (byAddress ? ", the server named by its address" : "") + ")";
        }
    }

    private static String server;
    private static List<Queue> queues;

    @TempDir
    Path tmp;

    @BeforeAll
    static void theTestsOwnPrinters() throws IOException {
        assumeTrue(STATE != null, "not the driverless run of the build over CUPS (tarnwick.driverless.state)");
        Path state = Path.of(STATE);
        for (String line : Files.readAllLines(state.resolve("env"))) {
            if (line.startsWith("CUPS_SERVER=")) {
                server = line.substring("CUPS_SERVER=".length());
            }
        }
        assertNotNull(server, "no CUPS_SERVER in " + state.resolve("env"));
        queues = new ArrayList<>();
        for (String line : Files.readAllLines(state.resolve("queues"))) {
            String[] f = line.trim().split("\\s+");
            queues.add(new Queue(f[0], f[1], f[2], Path.of(f[3]), f[4]));
        }
        assertTrue(queues.size() >= 3, "queues of the set-up: " + queues);
    }

    private static Queue queue(String name) {
        return queues.stream().filter(q -> q.name.equals(name)).findFirst()
                .orElseThrow(() -> new AssertionError("no queue " + name + " in " + queues));
    }

    /** The paper the queue prints on, as its printer (or, for cups-pdf, the server) reports it. */
    private PrintedPaper.Paper paper(Queue q, String media) throws Exception {
        List<String> answer = PrintedPaper.run(60, tmp.resolve("ipptool-" + q.name + ".log"), "ipptool", "-tv",
                "-T", "20", q.printerUri(server), System.getProperty("tarnwick.driverless.attributesTest"));
        return PrintedPaper.fromPrinter(answer, media);
    }

    /**
     * Each queue on its own default paper; each raster printer also on the label, the
     * PDF printer also on US Letter, the user's choice; the cups-pdf queue also through
     * the server named by its address.
     */
    private static List<Case> cases() {
        List<Case> cases = new ArrayList<>();
        for (Queue q : queues) {
            cases.add(new Case(q, q.media, false, false));
        }
        for (Queue q : queues) {
            if (q.raster()) {
                cases.add(new Case(q, LABEL, true, false));
            }
        }
        cases.add(new Case(queue("TwkDrvA4Pdf"), "na_letter_8.5x11in", true, false));
        cases.add(new Case(queue("TwkDrvCupsPdf"), "iso_a4_210x297mm", false, true));
        return cases;
    }

    /** The environment of a child printing the case: the server, the queue, the user's paper. */
    private Map<String, String> onCase(Case c, String label) throws IOException {
        Map<String, String> env = onQueue(c.queue, label);
        if (c.byAddress) {
            env.put("CUPS_SERVER", server.replaceFirst("^localhost:", "127.0.0.1:"));
        }
        if (c.userPaper) {
            Path home = tmp.resolve("home-" + label);
            Files.createDirectories(home.resolve(".cups"));
            Files.writeString(home.resolve(".cups/lpoptions"), "Dest " + c.queue.name + " media=" + c.media + "\n");
            env.put("HOME", home.toString());
        }
        return env;
    }

    private Map<String, String> onQueue(Queue q, String label) {
        Map<String, String> env = new HashMap<>();
        env.put("CUPS_SERVER", server);
        env.put("PRINTER", q.name);
        return env;
    }

    @TestFactory
    List<DynamicTest> eachQueueHasTheMetricsOfItsPrintersPaper() {
        List<DynamicTest> tests = new ArrayList<>();
        for (Case c : cases()) {
            tests.add(DynamicTest.dynamicTest(c.title(), () -> {
                PrintedPaper.Geometry g = paper(c.queue, c.media).geometry(false);
                String label = "metrics-" + c.label();
                Child child = Child.run(onCase(c, label), tmp, List.of(), label, OUTSIDE, "metrics");
                assertEquals("\"" + c.queue.name + "\"", child.get("name"), child.toString());
                assertEquals(g.metrics(), child.get("metrics"),
                        "width, height, dpi across, dpi along from " + g.paper() + "\n" + child);
                CupsPrintTest.assertNothingOpen(child);
            }));
        }
        return tests;
    }

    @TestFactory
    List<DynamicTest> whatEachPrinterReceivesIsThePixelsOfTheStandIn() {
        List<DynamicTest> tests = new ArrayList<>();
        for (Case c : cases()) {
            tests.add(DynamicTest.dynamicTest(c.title(), () -> {
                Queue q = c.queue;
                PrintedPaper.Geometry g = paper(q, c.media).geometry(false);
                String token = token(q, c.userPaper ? "u" : "p");
                String label = "plan-" + c.label();
                Set<Integer> before = CupsPrintTest.jobs(server, q.name);
                Child child = Child.run(onCase(c, label), tmp, List.of(), label, OUTSIDE, "plan",
                        token + " " + PrintPlan.DOC_NAME);
                assertEquals("ok", child.get("printed"), "the whole print on " + q.name + "\n" + child);
                assertEquals(g.width() + "x" + g.height(), child.get("page"), child.toString());
                CupsPrintTest.assertNothingOpen(child);
                checkReceived(q, g, token, label, CupsPrintTest.onlyNewJob(server, q.name, before, child));
                CupsPrintTest.assertNoJobLeft(server, q.name, before);
            }));
        }
        return tests;
    }

    /**
     * Landscape from the page setup dialog: the page's width is the paper's length,
     * and the printer receives it turned a quarter anticlockwise, pixel for pixel.
     */
    @Tag("landscape")
    @TestFactory
    List<DynamicTest> aLandscapePageArrivesTurnedPixelForPixel() {
        String names = System.getProperty("tarnwick.driverless.landscape", "");
        assumeTrue(!names.isEmpty() && System.getenv("DISPLAY") != null,
                "the landscape run needs tarnwick.driverless.landscape and an X display");
        List<DynamicTest> tests = new ArrayList<>();
        for (String name : names.split(",")) {
            tests.add(DynamicTest.dynamicTest(name, () -> {
                Queue q = queue(name);
                PrintedPaper.Paper paper = paper(q, q.media);
                PrintedPaper.Geometry g = paper.geometry(true);
                String token = token(q, "l");
                String label = "landscape-" + q.name;
                Set<Integer> before = CupsPrintTest.jobs(server, q.name);
                Output child = landscapeChild(q, label, token + " " + PrintPlan.DOC_NAME);
                assertEquals(paper.geometry(false).metrics(), child.get("portrait"), child.toString());
                assertEquals("true", child.get("setup"), "the page setup dialog was confirmed\n" + child);
                assertEquals(g.metrics(), child.get("metrics"), "landscape metrics\n" + child);
                assertEquals("ok", child.get("printed"), child.toString());
                // GTK keeps its connection to the X display (local sockets) once a dialog
                // was shown; a connection to the CUPS server, over TCP, would be left open.
                assertEquals("0", child.get("open.networkSockets"),
                        "connections left open: " + child.get("open.socketList") + "\n" + child);
                Set<Integer> made = CupsPrintTest.newJobs(server, q.name, before);
                assertEquals(1, made.size(), "jobs made on " + q.name + ": " + made + "\n" + child);
                checkReceived(q, g, token, label, made.iterator().next());
                CupsPrintTest.assertNoJobLeft(server, q.name, before);
            }));
        }
        return tests;
    }

    /**
     * The judge's own check: a PDF that the test places exactly (the paper's own size,
     * the stand-in's page on whole device pixels at the printable area's offset,
     * turned for landscape), printed with lp, is received and judged equal, through
     * CUPS' PDF pass (pdftopdf) and through its rasteriser. A print of the library
     * that fails where this passes is the library's fault, not the chain's.
     */
    @TestFactory
    List<DynamicTest> aPagePlacedExactlyIsReceivedAsIs() {
        record Control(String queue, boolean landscape) {
        }
        List<DynamicTest> tests = new ArrayList<>();
        for (Control c : List.of(new Control("TwkDrvA4Pdf", false), new Control("TwkDrvA4Pdf", true),
                new Control("TwkDrvA4Pwg600x300", false))) {
            tests.add(DynamicTest.dynamicTest(c.queue + (c.landscape ? " landscape" : " portrait"), () -> {
                Queue q = queue(c.queue);
                PrintedPaper.Geometry g = paper(q, q.media).geometry(c.landscape);
                String token = token(q, c.landscape ? "xl" : "xp");
                String label = "exact-" + q.name + (c.landscape ? "-landscape" : "");
                Path page = standInPages(q, g, token, label).get(0);
                Path pdf = tmp.resolve(label + ".pdf");
                PrintedPaper.writeExactPdf(pdf, PageCheck.read(page).image, g);
                ProcessBuilder lp = new ProcessBuilder("lp", "-d", q.name, "-t", token, "-o", "print-scaling=none",
                        "-o", "media=" + q.media, pdf.toString());
                lp.environment().put("CUPS_SERVER", server);
                List<String> said = PrintedPaper.run(60, tmp.resolve(label + ".lp"), lp);
                Matcher id = Pattern.compile("request id is " + Pattern.quote(q.name) + "-(\\d+)")
                        .matcher(String.join("\n", said));
                assertTrue(id.find(), "lp: " + said);
                List<PrintedPaper.Rendered> rendered = rendered(q, g,
                        awaitDocument(q, Integer.parseInt(id.group(1)), token), tmp.resolve("render-" + label));
                assertEquals(1, rendered.size(), q.name + ": pages received");
                List<PrintPlan.Image> images = PrintPlan.pages(g.width(), g.height()).get(0);
                PrintedPaper.assertThePaper(label, rendered.get(0), g);
                PrintedPaper.comparePaper(label, rendered.get(0), PageCheck.read(page).image,
                        PrintPlan.expectedPage(images, g.width(), g.height()), images, g);
            }));
        }
        return tests;
    }

    private static String token(Queue q, String what) {
        return "twkdrv" + what + q.name.toLowerCase().replaceAll("[^a-z0-9]", "") + ProcessHandle.current().pid() + "x"
                + System.nanoTime();
    }

    /** The document the queue's printer received for the job, rendered and compared page by page. */
    private void checkReceived(Queue q, PrintedPaper.Geometry g, String token, String label, int job)
            throws Exception {
        Path document = awaitDocument(q, job, token);
        // cups-pdf's PDF is what CUPS' PostScript conversion made of ours: read before
        // the rendering deletes it.
        List<int[]> images = q.kind.equals("cups-pdf") ? PrintedPaper.imageSizes(document) : List.of();
        List<PrintedPaper.Rendered> rendered = rendered(q, g, document, tmp.resolve("render-" + label));
        // The bands come through as images of their own: a page flattened into one
        // raster of its whole area costs the chain its time (and, on a queue whose
        // axes differ, the finer one).
        for (int[] image : images) {
            assertTrue((long) image[0] * image[1] < (long) g.width() * g.height(),
                    q.name + ": an image of " + image[0] + " x " + image[1] + " on a page of " + g.width() + " x "
                            + g.height() + ": the page was flattened");
        }
        // The plan's wide image is too large to be written inline: none found means the
        // judge could not read the PDF.
        assertTrue(!q.kind.equals("cups-pdf") || !images.isEmpty(), q.name + ": no image objects found");
        List<Path> references = standInPages(q, g, token, label);
        List<List<PrintPlan.Image>> plan = PrintPlan.pages(g.width(), g.height());
        assertEquals(plan.size(), rendered.size(), q.name + ": pages received");
        assertEquals(plan.size(), references.size(), "stand-in pages " + references);
        for (int i = 0; i < rendered.size(); i++) {
            String what = q.name + (g.landscape() ? " landscape" : "") + " page " + (i + 1);
            PrintedPaper.assertThePaper(what, rendered.get(i), g);
            PrintedPaper.comparePaper(what, rendered.get(i), PageCheck.read(references.get(i)).image,
                    PrintPlan.expectedPage(plan.get(i), g.width(), g.height()), plan.get(i), g);
        }
    }

    private List<PrintedPaper.Rendered> rendered(Queue q, PrintedPaper.Geometry g, Path document, Path dir)
            throws Exception {
        try {
            if (q.raster()) {
                return PrintedPaper.decodeRaster(Path.of(System.getProperty("tarnwick.driverless.rasterPages")),
                        document, dir);
            }
            return PrintedPaper.renderPdf(document, g.dpiX(), g.dpiY(), dir);
        } finally {
            Files.deleteIfExists(document);
        }
    }

    /** The same calls on the stand-in, for a printer of the same printable size and resolution. */
    private List<Path> standInPages(Queue q, PrintedPaper.Geometry g, String token, String label) throws Exception {
        Path pages = tmp.resolve("standin-" + label);
        Child standIn = Child.run(Map.of("TARNWICK_STANDIN_PRINTERS",
                        q.name + ",cups,cups:," + g.dpiX() + "," + g.dpiY() + "," + g.width() + "," + g.height(),
                        "TARNWICK_STANDIN_OUTPUT", pages.toString()),
                tmp, List.of("-Djava.library.path=" + STANDIN_LIBRARY), "standin-" + label, Scenario.class.getName(),
                "plan", token + " " + PrintPlan.DOC_NAME);
        assertEquals("ok", standIn.get("printed"), "the same print on the stand-in\n" + standIn);
        try (Stream<Path> files = Files.list(pages)) {
            return files.filter(p -> p.toString().endsWith(".png")).sorted().collect(Collectors.toList());
        }
    }

    /**
     * LandscapeScenario in a fresh JVM on an X display, its page setup dialog
     * answered with landscape.
     */
    private Output landscapeChild(Queue q, String label, String docName) throws Exception {
        assertNotNull(STANDIN_LIBRARY, "run with -Dtarnwick.standin.library=<folder of the stand-in libtarnwick.so>");
        Path java = Path.of(System.getProperty("java.home"), "bin", "java");
        ProcessBuilder builder = new ProcessBuilder(java.toString(),
                "-Djava.library.path=" + System.getProperty("java.library.path"), "-Djava.awt.headless=true", "-cp",
                System.getProperty("tarnwick.test.classpath"), OUTSIDE, "landscape", docName);
        builder.environment().remove("LPDEST");
        builder.environment().putAll(onQueue(q, label));
        Path out = tmp.resolve(label + ".stdout");
        Path err = tmp.resolve(label + ".stderr");
        builder.redirectOutput(out.toFile()).redirectError(err.toFile()).directory(tmp.toFile());
        Process process = builder.start();
        try {
            Xdotool.answer("Page Setup", CHOOSE_LANDSCAPE);
            if (!process.waitFor(CHILD_SECONDS, TimeUnit.SECONDS)) {
                throw new AssertionError(label + ": still running after " + CHILD_SECONDS + " s\n"
                        + Files.readString(err, StandardCharsets.UTF_8));
            }
        } catch (AssertionError e) {
            throw new AssertionError(e.getMessage() + "\n--- stdout\n" + Files.readString(out, StandardCharsets.UTF_8)
                    + "--- stderr\n" + Files.readString(err, StandardCharsets.UTF_8), e);
        } finally {
            process.destroyForcibly();
        }
        return new Output(Files.readAllLines(out, StandardCharsets.UTF_8), Files.readString(err, StandardCharsets.UTF_8),
                process.exitValue());
    }

    /** What a child started here printed: its "key=value" lines. */
    record Output(List<String> stdout, String stderr, int exitCode) {
        String get(String key) {
            for (String line : stdout) {
                if (line.startsWith(key + "=")) {
                    return line.substring(key.length() + 1);
                }
            }
            throw new AssertionError("no result '" + key + "' from the child (exit " + exitCode + ")\n" + this);
        }

        @Override
        public String toString() {
            return "--- stdout\n" + String.join("\n", stdout) + "\n--- stderr\n" + stderr;
        }
    }

    /**
     * The document the printer received for the job, found by the token in its
     * name, once the job has completed on the server (the printer has the whole
     * document) and the file's size stands still.
     */
    private static Path awaitDocument(Queue q, int job, String token) throws Exception {
        String suffix = q.kind.equals("raster") ? ".pwg" : q.kind.equals("urf") ? ".urf" : ".pdf";
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(JOB_SECONDS);
        while (CupsPrintTest.listed(server, q.name, job, "not-completed")) {
            assertTrue(System.nanoTime() < deadline, q.name + "-" + job + " still not completed after " + JOB_SECONDS
                    + " s");
            Thread.sleep(200);
        }
        assertTrue(CupsPrintTest.listed(server, q.name, job, "completed"), q.name + "-" + job + " did not complete (cancelled or aborted); see "
                + Path.of(STATE, "logs", "cupsd-error_log"));
        return PrintedPaper.awaitSettledFile(q.spool, n -> n.contains(token) && n.endsWith(suffix), deadline,
                suffix + " with " + token);
    }
}
