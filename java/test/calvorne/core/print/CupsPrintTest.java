/*
 * The Linux build over CUPS, on the tests' own cups-pdf queues
 * (tests/cups/cups-queues.sh), each scenario in a fresh JVM with the queue as
 * the user's default printer (PRINTER):
 *
 *  - the metrics of each queue equal what its PPD says, worked out here from
 *    the PPD's default paper, imageable area and resolution;
 *  - the whole print of PrintPlan, fitted to each queue's page, reaches the
 *    queue as a PDF which Ghostscript renders at the queue's resolution: every
 *    pixel equals, with no tolerance, the stand-in's page for a printer of the
 *    same printable size and resolution, placed at the margins' offset, and
 *    the paper around it is white;
 *  - no CUPS server, a server without queues (one of the test's own), a
 *    default printer that names no queue; a queue that refuses the document;
 *    the bad-input table;
 *  - the destinations as the user names them (LPDEST, PRINTER, the user's and
 *    the system's lpoptions): one that the server does not have is no printer,
 *    never the next default; a class; the user's borderless twin, landscape,
 *    sides, colour and copies; a long job name; a password asked for, refused
 *    at once on a terminal, and the local peer's credentials that still print;
 *    and the sample program's unknown queue and dialog without a display;
 *  - a server that takes connections and never answers, and one that stops
 *    reading while a page is written: every wait gives up after
 *    TARNWICK_CUPS_TIMEOUT seconds, and no job stays on the queue;
 *  - the VM ending while a thread is inside drawBytes: no job stays either;
 *    and, seen from outside the library, nothing is left open: once the
 *    child's calls are done the JVM holds no socket (Outside, from
 *    /proc/self/fd), and every job that the child made leaves the server's
 *    queue (lpstat): none stays queued or held.
 *
 * The server is the tests' own (tests/cups/cups-queues.sh), which CUPS_SERVER
 * names. System properties: tarnwick.cups.queues (the printing queues),
 * tarnwick.cups.rejecting, tarnwick.cups.discarding (a queue that throws its
 * PDFs away), tarnwick.cups.serverPid (the file with the server's pid, which the
 * test stops for a while), tarnwick.cups.pdfDir (the queues' PDF folder),
 * tarnwick.cups.ppdDir, tarnwick.standin.library (the folder of a stand-in
 * build's libtarnwick.so).
 */
package calvorne.core.print;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assertions.fail;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.awt.image.BufferedImage;
import java.io.DataInputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.stream.Collectors;
import java.util.stream.Stream;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestFactory;
import org.junit.jupiter.api.io.TempDir;

class CupsPrintTest {
    private static final String QUEUE_LIST = System.getProperty("tarnwick.cups.queues");
    private static final List<String> QUEUES = List.of(QUEUE_LIST == null ? new String[0] : QUEUE_LIST.split(","));
    private static final String REJECTING = System.getProperty("tarnwick.cups.rejecting", "TwkCupsReject");
    private static final Path PDF_DIR = Path.of(System.getProperty("tarnwick.cups.pdfDir", "/var/tmp/tarnwick-pdf"));
    private static final Path PPD_DIR = Path.of(System.getProperty("tarnwick.cups.ppdDir", "/etc/cups/ppd"));
    private static final String STANDIN_LIBRARY = System.getProperty("tarnwick.standin.library");
    private static final String SERVER_PID = System.getProperty("tarnwick.cups.serverPid");
    private static final String DISCARDING = System.getProperty("tarnwick.cups.discarding");

    @TempDir
    Path tmp;

    @BeforeAll
    static void onlyOnTheBuildOverCups() {
        assumeTrue(QUEUE_LIST != null, "not the run of the build over CUPS (tarnwick.cups.queues)");
    }

    /** What a queue's PPD says its page is, in device pixels. */
    static final class Expected {
        int width;
        int height;
        int dpiX;
        int dpiY;
        int offsetX;
        int offsetY;

        String metrics() {
            return width + "," + height + "," + dpiX + "," + dpiY;
        }
    }

    /**
     * The default paper, its imageable area and the default resolution of the PPD.
     * CUPS keeps sizes in hundredths of a millimetre, rounding the PPD's points to the
     * nearest; a device pixel is printable only when it lies wholly inside the imageable
     * area, so the offsets round up and the far edges down.
     */
    static Expected fromPpd(Path ppd) throws IOException {
        List<String> lines = Files.readAllLines(ppd, java.nio.charset.StandardCharsets.ISO_8859_1);
        String paper = value(lines, "\\*DefaultPageSize:\\s*(\\S+)");
        String[] size = value(lines, "\\*PaperDimension " + Pattern.quote(paper) + "(?:/[^:]*)?:\\s*\"([^\"]+)\"").split("\\s+");
        String[] area = value(lines, "\\*ImageableArea " + Pattern.quote(paper) + "(?:/[^:]*)?:\\s*\"([^\"]+)\"").split("\\s+");
        Matcher resolution = Pattern.compile("(\\d+)(?:x(\\d+))?dpi").matcher(value(lines, "\\*DefaultResolution:\\s*(\\S+)"));
        assertTrue(resolution.matches(), ppd + ": resolution");
        double paperWidth = Double.parseDouble(size[0]);
        double paperLength = Double.parseDouble(size[1]);
        double[] a = {Double.parseDouble(area[0]), Double.parseDouble(area[1]), Double.parseDouble(area[2]),
            Double.parseDouble(area[3])};
        long width = hundredths(paperWidth);
        long length = hundredths(paperLength);
        long left = hundredths(a[0]);
        long bottom = hundredths(a[1]);
        long right = hundredths(paperWidth - a[2]);
        long top = hundredths(paperLength - a[3]);
        Expected e = new Expected();
        e.dpiX = Integer.parseInt(resolution.group(1));
        e.dpiY = resolution.group(2) == null ? e.dpiX : Integer.parseInt(resolution.group(2));
        e.offsetX = (int) -Math.floorDiv(-left * e.dpiX, 2540);
        e.offsetY = (int) -Math.floorDiv(-top * e.dpiY, 2540);
        e.width = (int) Math.floorDiv((width - right) * e.dpiX, 2540) - e.offsetX;
        e.height = (int) Math.floorDiv((length - bottom) * e.dpiY, 2540) - e.offsetY;
        return e;
    }

    private static long hundredths(double points) {
        return (long) Math.floor(points * 2540 / 72 + 0.5);
    }

    private static String value(List<String> lines, String regex) {
        Pattern pattern = Pattern.compile(regex);
        for (String line : lines) {
            Matcher m = pattern.matcher(line);
            if (m.matches() || m.lookingAt()) {
                return m.group(1);
            }
        }
        throw new AssertionError("no line matching " + regex);
    }

    private static Expected expected(String queue) throws IOException {
        return fromPpd(PPD_DIR.resolve(queue + ".ppd"));
    }

    private Child onQueue(String queue, String label, Map<String, String> more, String... args) throws Exception {
        Map<String, String> env = new HashMap<>(more);
        env.put("PRINTER", queue);
        return outside(env, label, args);
    }

    /** A scenario in a fresh JVM, then what it left open (Outside). */
    private Child outside(Map<String, String> env, String label, String... args) throws Exception {
        return Child.run(env, tmp, List.of(), label, Outside.class.getName(), args);
    }

    /**
     * Runs a Scenario, then prints what the JVM still holds that the library could
     * have left open: "open.sockets" (connections to a CUPS server among them) and
     * their targets, and "open.networkSockets", those over TCP (every connection to
     * a server named host:port). The JVM itself opens none. "landscape DOC": LandscapeScenario's
     * print, then the listing, then the end of the VM (GTK's threads do not end it).
     */
    public static final class Outside {
        private Outside() {
        }

        public static void main(String[] args) throws IOException {
            boolean landscape = args.length > 1 && args[0].equals("landscape");
            if (args.length > 0 && args[0].equals("big-page")) {
                bigPage();
            } else if (landscape) {
                LandscapeScenario.print(args[1]);
            } else {
                Scenario.main(args);
            }
            // The descriptors first: reading the socket tables below opens the
            // JDK's own file channels, which keep a socket pair of the JDK's.
            List<String> targets = new ArrayList<>();
            try (Stream<Path> fds = Files.list(Path.of("/proc/self/fd"))) {
                for (Path fd : fds.collect(Collectors.toList())) {
                    try {
                        String target = Files.readSymbolicLink(fd).toString();
                        if (target.startsWith("socket:")) {
                            targets.add(fd.getFileName() + "->" + target);
                        }
                    } catch (IOException gone) {
                        // the listing's own descriptor, closed meanwhile
                    }
                }
            }
            Map<String, String> peers = socketPeers();
            List<String> sockets = new ArrayList<>();
            for (String target : targets) {
                sockets.add(target + peers.getOrDefault(target.substring(target.indexOf("->") + 2), ""));
            }
            System.out.println("open.sockets=" + sockets.size());
            System.out.println("open.networkSockets=" + sockets.stream().filter(t -> t.contains("(tcp")).count());
            System.out.println("open.socketList=" + String.join(" ", sockets));
            if (landscape) {
                System.exit(0);
            }
        }

        /**
         * What each socket of the process is, by its inode, for the listing: "(tcp
         * local>remote)" in hexadecimal as /proc/net/tcp gives it, or "(unix PATH)".
         */
        private static Map<String, String> socketPeers() throws IOException {
            Map<String, String> peers = new HashMap<>();
            for (String table : List.of("tcp", "tcp6")) {
                for (String line : Files.readAllLines(Path.of("/proc/self/net", table)).stream().skip(1)
                        .collect(Collectors.toList())) {
                    String[] f = line.trim().split("\\s+");
                    peers.put("socket:[" + f[9] + "]", " (" + table + " " + f[1] + ">" + f[2] + ")");
                }
            }
            for (String line : Files.readAllLines(Path.of("/proc/self/net/unix")).stream().skip(1)
                    .collect(Collectors.toList())) {
                String[] f = line.trim().split("\\s+");
                peers.put("socket:[" + f[6] + "]", " (unix" + (f.length > 7 ? " " + f[7] : "") + ")");
            }
            return peers;
        }

        /**
         * "big-page": one page of one image as large as the printable area (at 1200 dpi,
         * hundreds of megabytes of PDF), each call's result; drawBytes the count of
         * chunks that it took.
         */
        private static void bigPage() {
            int width = NativePrinterJob.getPageWidth();
            int height = NativePrinterJob.getPageHeight();
            System.out.println("startDoc=" + NativePrinterJob.startDoc("big page"));
            System.out.println("startPage=" + NativePrinterJob.startPage());
            System.out.println("prepareDrawing=" + NativePrinterJob.prepareDrawing(width, height, 0, 0, width, height));
            int rows = 64;
            java.nio.ByteBuffer chunk = java.nio.ByteBuffer.allocateDirect(width * rows * 3);
            java.util.Random random = new java.util.Random(7);
            byte[] noise = new byte[width * rows * 3];
            random.nextBytes(noise);
            chunk.put(noise);
            int taken = 0;
            for (int row = 0; row < height; row += rows) {
                chunk.clear();
                taken += NativePrinterJob.drawBytes(chunk, width, Math.min(rows, height - row)) ? 1 : 0;
            }
            System.out.println("drawBytes=" + taken);
            System.out.println("endPage=" + NativePrinterJob.endPage());
            System.out.println("endDoc=" + NativePrinterJob.endDoc());
        }
    }

    @TestFactory
    List<DynamicTest> eachQueueHasTheMetricsOfItsPpd() {
        List<DynamicTest> tests = new ArrayList<>();
        for (String queue : QUEUES) {
            tests.add(DynamicTest.dynamicTest(queue, () -> {
                Expected e = expected(queue);
                Child child = onQueue(queue, "metrics-" + queue, Map.of(), "metrics");
                assertEquals("\"" + queue + "\"", child.get("name"), "the printer's name\n" + child);
                assertEquals(e.metrics(), child.get("metrics"), "width, height, dpi across, dpi along\n" + child);
                assertNothingOpen(child);
            }));
        }
        return tests;
    }

    /**
     * The user's lpoptions: an instance of a queue ("queue/instance") is a printer of
     * its own, and the file's default is the default printer, with its queue's metrics.
     */
    @Test
    void anInstanceThatLpoptionsDefinesIsThePrinterItNamesDefault() throws Exception {
        String queue = QUEUES.get(0);
        Path home = tmp.resolve("home");
        Files.createDirectories(home.resolve(".cups"));
        Files.writeString(home.resolve(".cups/lpoptions"), "Dest " + queue + "/draft copies=1\n"
                + "Default " + queue + "/draft\n");
        Child child = outside(Map.of("HOME", home.toString()), "instance", "metrics");
        assertEquals("\"" + queue + "/draft\"", child.get("name"), "the printer's name\n" + child);
        assertEquals(expected(queue).metrics(), child.get("metrics"), "its queue's metrics\n" + child);
        assertNothingOpen(child);
    }

    @TestFactory
    List<DynamicTest> theWholePrintIsThePixelsOfTheStandIn() {
        List<DynamicTest> tests = new ArrayList<>();
        for (String queue : QUEUES) {
            tests.add(DynamicTest.dynamicTest(queue, () -> wholePrint(queue)));
        }
        return tests;
    }

    private void wholePrint(String queue) throws Exception {
        assertNotNull(STANDIN_LIBRARY, "run with -Dtarnwick.standin.library=<folder of the stand-in libtarnwick.so>");
        Expected e = expected(queue);
        String token = "twkcups" + queue.toLowerCase().replaceAll("[^a-z0-9]", "") + ProcessHandle.current().pid()
                + "x" + System.nanoTime();
        String docName = token + " " + PrintPlan.DOC_NAME;

        Set<Integer> before = jobs(queue);
        Child cups = onQueue(queue, "plan-" + queue, Map.of(), "plan", docName);
        assertEquals("ok", cups.get("printed"), "the whole print on " + queue + "\n" + cups);
        assertEquals(e.width + "x" + e.height, cups.get("page"));
        assertNothingOpen(cups);
        int job = onlyNewJob(queue, before, cups);

        // The same calls on the stand-in, for a printer of the same printable size and resolution.
        Path standInPages = tmp.resolve("standin-" + queue);
        Child standIn = Child.run(Map.of(
                        "TARNWICK_STANDIN_PRINTERS", queue + ",cups,cups:," + e.dpiX + "," + e.dpiY + "," + e.width + "," + e.height,
                        "TARNWICK_STANDIN_OUTPUT", standInPages.toString()),
                tmp, List.of("-Djava.library.path=" + STANDIN_LIBRARY), "standin-" + queue,
                Scenario.class.getName(), "plan", docName);
        assertEquals("ok", standIn.get("printed"), "the same print on the stand-in\n" + standIn);
        List<Path> references;
        try (Stream<Path> files = Files.list(standInPages)) {
            references = files.filter(p -> p.toString().endsWith(".png")).sorted().collect(Collectors.toList());
        }

        Path pdf = awaitPdf(queue, job, token);
        List<Ppm> rendered = render(pdf, e, tmp.resolve("render-" + queue));
        List<List<PrintPlan.Image>> plan = PrintPlan.pages(e.width, e.height);
        assertEquals(plan.size(), rendered.size(), pdf + ": pages");
        assertEquals(plan.size(), references.size(), "stand-in pages " + references);
        for (int i = 0; i < rendered.size(); i++) {
            comparePage(queue + " page " + (i + 1), rendered.get(i), PageCheck.read(references.get(i)).image,
                    PrintPlan.expectedPage(plan.get(i), e.width, e.height), plan.get(i), e);
        }
        Files.deleteIfExists(pdf);
    }

    /** Every pixel of the rendered paper: the stand-in's page (and the plan's) inside the printable area, white outside. */
    private static void comparePage(String what, Ppm paper, BufferedImage standIn, int[] planned,
                                    List<PrintPlan.Image> images, Expected e) {
        PrintedPaper.comparePaper(what, new PrintedPaper.Rendered(paper, e.dpiX, e.dpiY), standIn, planned, images,
                new PrintedPaper.Geometry(e.width, e.height, e.dpiX, e.dpiY, e.offsetX, e.offsetY, false, null));
    }

    /**
     * The queue's PDF, found by the token that starts its title, once its job has left the
     * queue (cups-pdf has finished writing it) and its size stands still.
     */
    private static Path awaitPdf(String queue, int job, String token) throws Exception {
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(60);
        while (pending(queue, job) && System.nanoTime() < deadline) {
            Thread.sleep(200);
        }
        return PrintedPaper.awaitSettledFile(PDF_DIR, n -> n.startsWith(token) && n.endsWith(".pdf"), deadline,
                "PDF starting with " + token);
    }

    /** A rendered page: Ghostscript's 8-bit binary PPM. */
    static final class Ppm {
        int width;
        int height;
        byte[] rgb;

        int rgb(int x, int y) {
            int i = (y * width + x) * 3;
            return (rgb[i] & 0xFF) << 16 | (rgb[i + 1] & 0xFF) << 8 | (rgb[i + 2] & 0xFF);
        }

        static Ppm read(Path file) throws IOException {
            try (InputStream in = new java.io.BufferedInputStream(Files.newInputStream(file))) {
                Ppm ppm = new Ppm();
                assertEquals("P6", token(in), file + ": a binary PPM");
                ppm.width = Integer.parseInt(token(in));
                ppm.height = Integer.parseInt(token(in));
                assertEquals("255", token(in), file + ": 8 bits");
                ppm.rgb = new byte[ppm.width * ppm.height * 3];
                new DataInputStream(in).readFully(ppm.rgb);
                return ppm;
            }
        }

        // One header token; the single whitespace after the last one ends the header.
        private static String token(InputStream in) throws IOException {
            StringBuilder text = new StringBuilder();
            int c;
            while ((c = in.read()) != -1) {
                if (c == '#' && text.length() == 0) {
                    while ((c = in.read()) != -1 && c != '\n') {
                        // a comment
                    }
                } else if (Character.isWhitespace(c)) {
                    if (text.length() > 0) {
                        break;
                    }
                } else {
                    text.append((char) c);
                }
            }
            return text.toString();
        }
    }

    private static List<Ppm> render(Path pdf, Expected e, Path dir) throws Exception {
        Files.createDirectories(dir);
        Process gs = new ProcessBuilder("gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=ppmraw",
                "-r" + e.dpiX + "x" + e.dpiY, "-sOutputFile=" + dir.resolve("page-%d.ppm"), pdf.toString())
                .redirectErrorStream(true).redirectOutput(dir.resolve("gs.log").toFile()).start();
        assertTrue(gs.waitFor(120, TimeUnit.SECONDS), "Ghostscript still running after 120 s");
        assertEquals(0, gs.exitValue(), "Ghostscript on " + pdf + ": " + Files.readString(dir.resolve("gs.log")));
        List<Ppm> pages = new ArrayList<>();
        for (int n = 1; Files.exists(dir.resolve("page-" + n + ".ppm")); n++) {
            pages.add(Ppm.read(dir.resolve("page-" + n + ".ppm")));
            Files.delete(dir.resolve("page-" + n + ".ppm"));
        }
        return pages;
    }

    /** Once the child's calls were done, its JVM held no socket: no connection to CUPS left open. */
    static void assertNothingOpen(Child child) {
        assertEquals("0", child.get("open.sockets"), "sockets left open: " + child.get("open.socketList") + "\n" + child);
    }

    /** Every job of the queue that is not among {@code before}: the child's. */
    private static Set<Integer> newJobs(String queue, Set<Integer> before) throws Exception {
        return newJobs(null, queue, before);
    }

    static Set<Integer> newJobs(String server, String queue, Set<Integer> before) throws Exception {
        Set<Integer> made = new TreeSet<>(jobs(server, queue));
        made.removeAll(before);
        return made;
    }

    /** The one job that the child made on the queue. */
    private static int onlyNewJob(String queue, Set<Integer> before, Child child) throws Exception {
        return onlyNewJob(null, queue, before, child);
    }

    static int onlyNewJob(String server, String queue, Set<Integer> before, Child child) throws Exception {
        Set<Integer> made = newJobs(server, queue, before);
        assertEquals(1, made.size(), "jobs made on " + queue + ": " + made + "\n" + child);
        return made.iterator().next();
    }

    /**
     * No job that the child made stays on the queue: each is done (printed,
     * cancelled or aborted) within a minute of the child's exit, none queued or held.
     */
    private static void assertNoJobLeft(String queue, Set<Integer> before) throws Exception {
        assertNoJobLeft(null, queue, before);
    }

    static void assertNoJobLeft(String server, String queue, Set<Integer> before) throws Exception {
        Set<Integer> waiting = newJobs(server, queue, before);
        for (int i = 0; i < 300 && !waiting.isEmpty(); i++) {
            Set<Integer> pending = new TreeSet<>();
            for (int job : waiting) {
                if (listed(server, queue, job, "not-completed")) {
                    pending.add(job);
                }
            }
            waiting = pending;
            if (!waiting.isEmpty()) {
                Thread.sleep(200);
            }
        }
        assertTrue(waiting.isEmpty(), "jobs left on " + queue + ": " + waiting);
    }

    /** The jobs of the queue, done or not (lpstat). */
    private static Set<Integer> jobs(String queue) throws Exception {
        return jobs(null, queue);
    }

    static Set<Integer> jobs(String server, String queue) throws Exception {
        Pattern line = Pattern.compile("^" + Pattern.quote(queue) + "-(\\d+) ");
        Set<Integer> ids = new TreeSet<>();
        for (String l : lpstat(server, "-W", "all", "-o", queue)) {
            Matcher m = line.matcher(l);
            if (m.find()) {
                ids.add(Integer.parseInt(m.group(1)));
            }
        }
        return ids;
    }

    /**
     * A server that takes the connection and never answers: every wait of the library
     * gives up after TARNWICK_CUPS_TIMEOUT seconds, so the getters, startDoc and both
     * dialogs answer as without a server (a hang fails by the child's timeout).
     */
    @Test
    void aServerThatNeverAnswersIsNoPrinterOnceTheWaitsRunOut() throws Exception {
        try (java.net.ServerSocket silent = new java.net.ServerSocket(0, 50, java.net.InetAddress.getLoopbackAddress())) {
            List<java.net.Socket> taken = new java.util.concurrent.CopyOnWriteArrayList<>();
            Thread acceptor = new Thread(() -> {
                try {
                    while (true) {
                        taken.add(silent.accept());  // held open, never read or answered
                    }
                } catch (IOException closed) {
                    // the test is over
                }
            });
            acceptor.setDaemon(true);
            acceptor.start();
            Map<String, String> env = Map.of("CUPS_SERVER", "127.0.0.1:" + silent.getLocalPort(),
                    "TARNWICK_CUPS_TIMEOUT", "1", "PRINTER", QUEUES.get(0));
            Child child = outside(env, "silent-server", "getters-first");
            Child dialogs = outside(env, "silent-server-dialogs", "dialogs", "print:3", "setup");
            assertAll(child + "\n" + dialogs,
                    () -> assertEquals("-1,-1,-1,-1", child.get("getters.1")),
                    () -> assertEquals("-1,-1,-1,-1", child.get("getters.2")),
                    () -> assertEquals("false", child.get("startDoc")),
                    () -> assertEquals("false", dialogs.get("1.result")),
                    () -> assertEquals("false", dialogs.get("2.result")));
            assertTrue(!taken.isEmpty(), "the library never reached the silent server");
            assertNothingOpen(child);
            assertNothingOpen(dialogs);
            for (java.net.Socket s : taken) {
                s.close();
            }
        }
    }

    /**
     * The server stops reading while a page is written (its cupsd stopped once the
     * document is arriving, a request spooling in its folder): the write gives up after
     * TARNWICK_CUPS_TIMEOUT seconds, endPage and endDoc answer false, nothing is left
     * open, and once the server goes on no job is made of the document.
     */
    @Test
    void aServerThatStopsReadingFailsThePageAndKeepsNoJob() throws Exception {
        assumeTrue(SERVER_PID != null && DISCARDING != null, "tarnwick.cups.serverPid, tarnwick.cups.discarding");
        long cupsd = Long.parseLong(Files.readString(Path.of(SERVER_PID)).trim());
        Set<Integer> before = jobs(DISCARDING);
        Map<String, String> env = Map.of("PRINTER", DISCARDING, "TARNWICK_CUPS_TIMEOUT", "2");
        java.util.concurrent.CompletableFuture<Child> running = java.util.concurrent.CompletableFuture.supplyAsync(() -> {
            try {
                return outside(env, "stopped-server", "big-page");
            } catch (Exception e) {
                throw new java.util.concurrent.CompletionException(e);
            }
        });
        boolean stopped = false;
        try {
            for (int i = 0; i < 1000 && !running.isDone() && !stopped; i++) {
                if (!requestsSpooled().isEmpty()) {
                    stopped = signal("STOP", cupsd);
                } else {
                    Thread.sleep(10);
                }
            }
            Child child = running.get(120, TimeUnit.SECONDS);
            assertTrue(stopped, "the server was not stopped while the page was written\n" + child);
            assertAll(child.toString(),
                    () -> assertEquals("true", child.get("startDoc")),
                    () -> assertEquals("1", child.get("prepareDrawing")),
                    () -> assertEquals("false", child.get("endPage"), "the page could not be written"),
                    () -> assertEquals("false", child.get("endDoc"), "nor the document"));
            assertNothingOpen(child);
        } finally {
            if (stopped) {
                signal("CONT", cupsd);
            }
        }
        assertEquals(Set.of(), newJobs(DISCARDING, before), "jobs made of the broken document");
    }

    /** Requests arriving at the tests' server: files of its spool folder named by eight hex digits. */
    private static List<String> requestsSpooled() throws IOException {
        Path spool = Path.of(SERVER_PID).getParent().resolve("spool");
        try (Stream<Path> files = Files.list(spool)) {
            return files.map(p -> p.getFileName().toString()).filter(n -> n.matches("[0-9a-f]{8}"))
                    .collect(Collectors.toList());
        }
    }

    /**
     * The VM ends (System.exit, or main returning) while a thread is inside drawBytes
     * with a document open: the process ends cleanly, and the server makes no job of
     * the document that nothing can finish now.
     */
    @TestFactory
    List<DynamicTest> theVmEndingWhileAPageIsDrawnLeavesNoJob() {
        List<DynamicTest> tests = new ArrayList<>();
        for (String ending : List.of("exit", "return")) {
            tests.add(DynamicTest.dynamicTest(ending, () -> {
                assumeTrue(DISCARDING != null, "tarnwick.cups.discarding");
                Set<Integer> before = jobs(DISCARDING);
                Child child = Child.run(Map.of("PRINTER", DISCARDING), tmp, List.of(), "exit-" + ending,
                        ExitWhileDrawing.class.getName(), ending);
                assertAll(child.toString(),
                        () -> assertEquals(0, child.exitCode, "exit code"),
                        () -> assertEquals("true", child.get("startPage")),
                        () -> assertEquals(ending, child.get("ending")));
                assertEquals(Set.of(), newJobs(DISCARDING, before), "jobs made of the document\n" + child);
            }));
        }
        return tests;
    }

    private static boolean signal(String name, long pid) throws Exception {
        Process kill = new ProcessBuilder("kill", "-" + name, String.valueOf(pid)).redirectErrorStream(true).start();
        assertTrue(kill.waitFor(10, TimeUnit.SECONDS), "kill still running after 10 s");
        return kill.exitValue() == 0;
    }

    @Test
    void withoutACupsServerThereIsNoPrinter() throws Exception {
        Map<String, String> env = Map.of("CUPS_SERVER", tmp.resolve("no-such-cupsd.sock").toString());
        Child child = outside(env, "no-server", "getters-first");
        assertAll(child.toString(),
                () -> assertEquals("-1,-1,-1,-1", child.get("getters.1")),
                () -> assertEquals("-1,-1,-1,-1", child.get("getters.2")),
                () -> assertEquals("false", child.get("startDoc")));
        Child dialogs = outside(env, "no-server-dialogs", "dialogs", "print:3", "setup");
        assertAll(dialogs.toString(),
                () -> assertEquals("false", dialogs.get("1.result")),
                () -> assertEquals("false", dialogs.get("2.result")),
                () -> assertEquals("-1", dialogs.get("2.width")));
        assertNothingOpen(child);
        assertNothingOpen(dialogs);
    }

    @Test
    void aCupsServerWithoutQueuesHasNoPrinter() throws Exception {
        Path root = tmp.resolve("empty-cupsd");
        for (String dir : List.of("spool", "cache", "state", "logs")) {
            Files.createDirectories(root.resolve(dir));
        }
        int port;
        try (java.net.ServerSocket probe = new java.net.ServerSocket(0, 1, java.net.InetAddress.getLoopbackAddress())) {
            port = probe.getLocalPort();
        }
        Files.writeString(root.resolve("cupsd.conf"), "Listen 127.0.0.1:" + port + "\nLogLevel warn\n"
                + "WebInterface No\nBrowsing No\n<Location />\n  Order allow,deny\n  Allow all\n</Location>\n");
        Files.writeString(root.resolve("cups-files.conf"), "ServerRoot " + root + "\nRequestRoot " + root.resolve("spool")
                + "\nCacheDir " + root.resolve("cache") + "\nStateDir " + root.resolve("state") + "\nErrorLog "
                + root.resolve("logs/error_log") + "\nAccessLog " + root.resolve("logs/access_log") + "\nPageLog "
                + root.resolve("logs/page_log") + "\nPrintcap " + root.resolve("printcap") + "\nUser lp\nGroup lp\n");
        // cupsd runs its helpers as lp, which must reach its folders.
        for (Path p = root; p.startsWith(tmp.getParent()) && !p.equals(tmp.getParent()); p = p.getParent()) {
            Files.setPosixFilePermissions(p, java.nio.file.attribute.PosixFilePermissions.fromString("rwxr-xr-x"));
        }
        Process cupsd = new ProcessBuilder("cupsd", "-f", "-c", root.resolve("cupsd.conf").toString(), "-s",
                root.resolve("cups-files.conf").toString()).redirectErrorStream(true)
                .redirectOutput(root.resolve("logs/cupsd.out").toFile()).start();
        try {
            String server = "127.0.0.1:" + port;
            boolean up = false;
            for (int i = 0; i < 100 && !up; i++) {
                ProcessBuilder check = new ProcessBuilder("lpstat", "-r").redirectErrorStream(true);
                check.environment().put("CUPS_SERVER", server);
                Process running = check.start();
                String said = new String(running.getInputStream().readAllBytes(), java.nio.charset.StandardCharsets.UTF_8);
                running.waitFor(10, TimeUnit.SECONDS);
                up = said.contains("is running");
                if (!up) {
                    Thread.sleep(100);
                }
            }
            assertTrue(up, "the empty cupsd did not start: " + Files.readString(root.resolve("logs/cupsd.out")));
            Map<String, String> env = Map.of("CUPS_SERVER", server);
            Child child = outside(env, "empty-server", "getters-first");
            Child dialogs = outside(env, "empty-server-dialogs", "dialogs", "print:3");
            assertAll(child + "\n" + dialogs,
                    () -> assertEquals("-1,-1,-1,-1", child.get("getters.1")),
                    () -> assertEquals("false", child.get("startDoc")),
                    () -> assertEquals("false", dialogs.get("1.result")));
            assertNothingOpen(child);
            assertNothingOpen(dialogs);
        } finally {
            cupsd.destroy();
            cupsd.waitFor(10, TimeUnit.SECONDS);
        }
    }

    @Test
    void aDefaultThatNamesNoQueueIsNoPrinter() throws Exception {
        Child child = onQueue("TwkCupsNoSuchQueue", "no-queue", Map.of(), "getters-first");
        assertAll(child.toString(),
                () -> assertEquals("-1,-1,-1,-1", child.get("getters.1")),
                () -> assertEquals("-1,-1,-1,-1", child.get("getters.2")),
                () -> assertEquals("false", child.get("startDoc")));
        assertNothingOpen(child);
    }

    /**
     * A destination as the user names it and sets it up, one row each: the environment
     * (LPDEST, PRINTER, CUPS_SERVER...), the user's and the system's lpoptions, whether
     * the child runs on a terminal (where libcups would ask for a password), the
     * scenario and what must come of it: results, a reason said exactly once on the
     * child's output, and for a print the one job made on a queue with its attributes.
     */
    record Destination(String title, Map<String, String> env, String userLpoptions, String systemLpoptions,
                       boolean terminal, List<String> scenario, Map<String, String> want, String saidOnce,
                       String jobQueue, Map<String, String> jobAttributes) {
        Destination with(String queue, Map<String, String> attributes) {
            return new Destination(title, env, userLpoptions, systemLpoptions, terminal, scenario, want, saidOnce,
                    queue, attributes);
        }
    }

    private static final String MISSING = "TwkCupsNoSuchQueue";
    /** A job attribute that the job must not carry. */
    private static final String ABSENT = "(absent)";
    private static final Map<String, String> NO_PRINTER = Map.of("getters.1", "-1,-1,-1,-1", "getters.2",
            "-1,-1,-1,-1", "startDoc", "false", "name", "null");
    /** A4 with margins of 18 points (635 hundredths of a millimetre) at 300 dpi: offsets 75, far edges 2404 and 3433. */
    private static final String A4_MARGINS_300 = "2329,3358,300,300";
    private static final String A4_WHOLE_300 = "2479,3508,300,300";
    private static final Map<String, String> PRINTED = Map.of("startDoc", "true", "endPage", "true", "endDoc", "true");

    /** The name of the long document (Scenario.LONG_NAME) that IPP can carry: 254 octets, 122 whole two-octet letters. */
    private static final String LONG_JOB_NAME = Scenario.LONG_NAME.substring(0, 10 + 122);

    private static Destination row(String title, Map<String, String> env, String user, String system,
                                   Map<String, String> want, String saidOnce, String... scenario) {
        return new Destination(title, env, user, system, false, List.of(scenario), want, saidOnce, null, Map.of());
    }

    private static List<Destination> destinations() throws IOException {
        String socket = Path.of(SERVER_PID).resolveSibling("cupsd.sock").toString();
        String user = System.getProperty("user.name");
        List<Destination> rows = new ArrayList<>();
        rows.add(row("LPDEST naming a queue that the server does not have is no printer, not the lpoptions default",
                Map.of("LPDEST", MISSING, "PRINTER", "TwkCupsA4"), "Default TwkCupsA4\n", "", NO_PRINTER,
                "LPDEST names the printer \"" + MISSING + "\"", "getters-first"));
        rows.add(row("PRINTER naming a queue that the server does not have is no printer, not the system's default",
                Map.of("PRINTER", MISSING), "", "Default TwkCupsA4\n", NO_PRINTER,
                "PRINTER names the printer \"" + MISSING + "\"", "getters-first"));
        rows.add(row("the user's lpoptions naming a queue that the server does not have is no printer",
                Map.of(), "Default " + MISSING + "\n", "Default TwkCupsA4\n", NO_PRINTER,
                "lpoptions names the printer \"" + MISSING + "\"", "getters-first"));
        rows.add(row("an instance that the user's lpoptions name and do not define is its queue",
                Map.of(), "Default TwkCupsA4-600/draft\n", "", Map.of("name", "\"TwkCupsA4-600/draft\"",
                        "metrics", expected("TwkCupsA4-600").metrics()), null, "metrics"));
        rows.add(row("LPDEST before PRINTER", Map.of("LPDEST", "TwkCupsA4-600", "PRINTER", "TwkCupsA4"), "", "",
                Map.of("name", "\"TwkCupsA4-600\"", "metrics", expected("TwkCupsA4-600").metrics()), null, "metrics"));
        rows.add(row("PRINTER=lp names no destination: the user's lpoptions default", Map.of("PRINTER", "lp"),
                "Default TwkCupsLetterMargins\n", "Default TwkCupsA4\n", Map.of("name", "\"TwkCupsLetterMargins\"",
                        "metrics", expected("TwkCupsLetterMargins").metrics()), null, "metrics"));
        rows.add(row("the system's lpoptions default when the user's name none", Map.of(), "Dest TwkCupsA4 copies=1\n",
                "Default TwkCupsA4-600\n", Map.of("name", "\"TwkCupsA4-600\"", "metrics",
                        expected("TwkCupsA4-600").metrics()), null, "metrics"));
        rows.add(row("a class is a printer with the margins that all its members can print in",
                Map.of("LPDEST", "TwkCupsClass"), "", "", Map.of("name", "\"TwkCupsClass\"", "metrics", A4_MARGINS_300),
                null, "metrics"));
        rows.add(row("a class's job goes to the class", Map.of("PRINTER", "TwkCupsClass"), "", "",
                Map.of("width", "2329", "startDoc", "true", "endDoc", "true"), null, "one-page", "twk-class-job")
                .with("TwkCupsClass", Map.of("job-printer-uri", "/classes/TwkCupsClass")));
        rows.add(row("the user's borderless twin (lpoptions media=A4.Borderless) is printed on without margins",
                Map.of("PRINTER", "TwkCupsBorderless"), "Dest TwkCupsBorderless media=A4.Borderless\n", "",
                Map.of("width", "2479", "startDoc", "true", "endDoc", "true"), null, "one-page", "twk-borderless")
                .with("TwkCupsBorderless", Map.of("media", "A4.Borderless")));
        rows.add(row("without the user's choice the same queue keeps its margins", Map.of("PRINTER", "TwkCupsBorderless"),
                "", "", Map.of("metrics", A4_MARGINS_300), null, "metrics"));
        rows.add(row("the user's lpoptions landscape turns the page", Map.of("PRINTER", "TwkCupsA4"),
                "Dest TwkCupsA4 orientation-requested=4\n", "", Map.of("metrics", "3508,2479,300,300"), null, "metrics"));
        rows.add(row("the user's sides, colour and copies go with the job, the page stays", Map.of("PRINTER", "TwkCupsBorderless"),
                // number-up would shrink the page on the sheet: not carried.
                "Dest TwkCupsBorderless sides=two-sided-long-edge print-color-mode=monochrome copies=2 number-up=2\n", "",
                Map.of("width", "2329", "startDoc", "true", "endDoc", "true"), null, "one-page", "twk-user-options")
                .with("TwkCupsBorderless", Map.of("sides", "two-sided-long-edge", "print-color-mode", "monochrome",
                        "copies", "2", "number-up", ABSENT)));
        rows.add(row("a job's name is cut to 255 octets at the end of a character", Map.of("PRINTER", "TwkCupsBorderless"),
                "", "", Map.of("startDoc", "true", "endDoc", "true"), null, "one-page-long-name")
                .with("TwkCupsBorderless", Map.of("job-name", LONG_JOB_NAME)));
        Destination password = row("a server that asks for a password is refused at once, never asking the terminal",
                Map.of("PRINTER", "TwkCupsPassword", "TARNWICK_CUPS_TIMEOUT", "5"), "", "",
                Map.of("width", "2479", "startDoc", "false", "endDoc", "false"),
                "asked for a password for user " + user, "one-page", "twk-password");
        rows.add(new Destination(password.title(), password.env(), "", "", true, password.scenario(), password.want(),
                password.saidOnce(), null, Map.of()));
        rows.add(row("the local peer's credentials that libcups gives by itself still print",
                Map.of("PRINTER", "TwkCupsPassword", "CUPS_SERVER", socket), "", "", PRINTED, null, "one-page",
                "twk-peer-credentials").with("TwkCupsPassword", Map.of("job-originating-user-name", user)));
        return rows;
    }

    @TestFactory
    List<DynamicTest> everyDestinationIsTheOneNamedOrNone() throws IOException {
        List<DynamicTest> tests = new ArrayList<>();
        int index = 0;
        for (Destination d : destinations()) {
            String label = "destination-" + index++;
            tests.add(DynamicTest.dynamicTest(d.title(), () -> destination(d, label)));
        }
        return tests;
    }

    private void destination(Destination d, String label) throws Exception {
        Path home = tmp.resolve(label + "-home");
        Path serverRoot = tmp.resolve(label + "-serverroot");
        Files.createDirectories(home.resolve(".cups"));
        Files.createDirectories(serverRoot);
        Files.writeString(home.resolve(".cups/lpoptions"), d.userLpoptions());
        Files.writeString(serverRoot.resolve("lpoptions"), d.systemLpoptions());
        Map<String, String> env = new HashMap<>(d.env());
        env.put("HOME", home.toString());
        env.put("CUPS_SERVERROOT", serverRoot.toString());
        Set<Integer> before = d.jobQueue() == null ? Set.of() : jobs(d.jobQueue());
        // On a terminal of its own (script), its output turned into lines as they are written.
        List<String> prefix = d.terminal() ? List.of("bash", "-c",
                "exec script -qec \"stty -onlcr; exec $(printf '%q ' \"$@\")\" /dev/null", "on-a-terminal") : List.of();
        Child child = Child.run(env, tmp, prefix, List.of(), label, Outside.class.getName(),
                d.scenario().toArray(new String[0]));
        List<org.junit.jupiter.api.function.Executable> checks = new ArrayList<>();
        for (Map.Entry<String, String> want : d.want().entrySet()) {
            checks.add(() -> assertEquals(want.getValue(), child.get(want.getKey()), want.getKey()));
        }
        if (d.saidOnce() != null) {
            String said = String.join("\n", child.stdout) + "\n" + child.stderr;
            checks.add(() -> assertEquals(1, said.split(Pattern.quote(d.saidOnce()), -1).length - 1,
                    "said once: " + d.saidOnce()));
        }
        assertAll(d.title() + "\n" + child, checks);
        assertNothingOpen(child);
        if (d.jobQueue() != null) {
            int job = onlyNewJob(d.jobQueue(), before, child);
            Map<String, String> attributes = jobAttributes(job);
            for (Map.Entry<String, String> want : d.jobAttributes().entrySet()) {
                String got = attributes.get(want.getKey());
                boolean absent = want.getValue().equals(ABSENT);
                assertTrue(absent ? got == null : got != null && (got.equals(want.getValue()) || got.endsWith(want.getValue())),
                        "job " + job + " " + want.getKey() + ": expected " + want.getValue() + ", got " + got);
            }
        }
    }

    /** The job's attributes on the server (ipptool), each as its text. */
    private static Map<String, String> jobAttributes(int job) throws Exception {
        Path test = Files.createTempFile("get-job", ".test");
        Files.writeString(test, "{\n OPERATION Get-Job-Attributes\n GROUP operation-attributes-tag\n"
                + " ATTR charset attributes-charset utf-8\n ATTR naturalLanguage attributes-natural-language en\n"
                + " ATTR uri job-uri $uri\n ATTR name requesting-user-name root\n"
                + " ATTR keyword requested-attributes all\n}\n");
        try {
            ProcessBuilder builder = new ProcessBuilder("ipptool", "-tv", "-T", "20",
                    "ipp://" + System.getenv("CUPS_SERVER") + "/jobs/" + job, test.toString()).redirectErrorStream(true);
            Process ipptool = builder.start();
            String said = new String(ipptool.getInputStream().readAllBytes(), java.nio.charset.StandardCharsets.UTF_8);
            assertTrue(ipptool.waitFor(30, TimeUnit.SECONDS), "ipptool still running after 30 s");
            Map<String, String> attributes = new HashMap<>();
            Matcher m = Pattern.compile("(?m)^\\s+([a-z-]+) \\([^)]*\\) = (.*)$").matcher(said);
            while (m.find()) {
                attributes.put(m.group(1), m.group(2));
            }
            return attributes;
        } finally {
            Files.deleteIfExists(test);
        }
    }

    /**
     * The sample program on this build: a queue that the server does not have
     * (scripts/print-sample.sh --queue) prints nothing, before anything is built, and
     * says how to list the queues; --dialog without a display says so rather than
     * "cancelled". Each row: the command, its environment, the exit code, what standard
     * error must say and must not.
     */
    @TestFactory
    List<DynamicTest> theSampleProgramSaysWhyItPrintsNothing() {
        Path launcher = Path.of(System.getProperty("tarnwick.test.classpath").split(":")[0]).resolveSibling("print-image");
        Path script = Path.of(System.getProperty("tarnwick.source", ".")).resolve("scripts/print-sample.sh");
        record Run(String title, List<String> command, Map<String, String> env, int exit, String says, String never) {
        }
        List<Run> runs = List.of(
                new Run("print-sample.sh --queue with a queue that the server does not have", List.of("bash",
                        script.toString(), "--queue", MISSING), Map.of(), 2, "lpstat -e lists the queues", "Build"),
                new Run("--dialog without a display", List.of(launcher.toString(), "--dialog"), Map.of("DISPLAY", "",
                        "WAYLAND_DISPLAY", "", "PRINTER", QUEUES.get(0)), 1, "no display", "cancelled"));
        return runs.stream().map(r -> DynamicTest.dynamicTest(r.title(), () -> {
            ProcessBuilder builder = new ProcessBuilder(r.command()).redirectInput(ProcessBuilder.Redirect.from(new java.io.File("/dev/null")));
            builder.environment().putAll(r.env());
            Path out = tmp.resolve("sample.out");
            Path err = tmp.resolve("sample.err");
            builder.redirectOutput(out.toFile()).redirectError(err.toFile());
            Process process = builder.start();
            assertTrue(process.waitFor(120, TimeUnit.SECONDS), r.title() + ": still running after 120 s");
            String said = Files.readString(out) + Files.readString(err);
            assertAll(r.title() + "\n" + said,
                    () -> assertEquals(r.exit(), process.exitValue(), "exit code"),
                    () -> assertTrue(said.contains(r.says()), "says " + r.says()),
                    () -> assertTrue(!said.contains(r.never()), "never says " + r.never()));
        })).collect(Collectors.toList());
    }

    /**
     * A queue that takes jobs but not the document's format: the server says so when the
     * document is whole, endDoc answers false, and no job is made of it.
     */
    @Test
    void aQueueThatRefusesTheDocumentFailsAtEndDoc() throws Exception {
        String token = "twkcupsreject" + ProcessHandle.current().pid() + "x" + System.nanoTime();
        Set<Integer> before = jobs(REJECTING);
        Child child = onQueue(REJECTING, "reject", Map.of(), "one-page", token);
        assertAll(child.toString(),
                () -> assertEquals("true", child.get("startDoc"), "the queue takes jobs"),
                () -> assertEquals("true", child.get("startPage")),
                () -> assertEquals("1", child.get("prepareDrawing")),
                () -> assertEquals("true", child.get("drawBytes")),
                () -> assertEquals("false", child.get("endDoc"), "the refused document is a failure"));
        assertNothingOpen(child);
        assertEquals(Set.of(), newJobs(REJECTING, before), "jobs made of the refused document\n" + child);
    }

    /** A queue that does not accept jobs (cupsreject): startDoc answers false, and no job is made. */
    @Test
    void aQueueThatAcceptsNoJobsFailsAtStartDoc() throws Exception {
        assumeTrue(DISCARDING != null, "tarnwick.cups.discarding");
        Set<Integer> before = jobs(DISCARDING);
        command("cupsreject", DISCARDING);
        Child child;
        try {
            child = onQueue(DISCARDING, "not-accepting", Map.of(), "one-page", "twkcupsnotaccepting");
        } finally {
            command("cupsaccept", DISCARDING);
        }
        assertEquals("false", child.get("startDoc"), child.toString());
        assertNothingOpen(child);
        assertEquals(Set.of(), newJobs(DISCARDING, before), "jobs made\n" + child);
    }

    private static void command(String... words) throws Exception {
        Process p = new ProcessBuilder(words).redirectErrorStream(true).start();
        String said = new String(p.getInputStream().readAllBytes(), java.nio.charset.StandardCharsets.UTF_8);
        assertTrue(p.waitFor(30, TimeUnit.SECONDS) && p.exitValue() == 0, String.join(" ", words) + ": " + said);
    }

    /** Whether the job is still on the queue, not yet done (lpstat). */
    private static boolean pending(String queue, int job) throws Exception {
        return listed(null, queue, job, "not-completed");
    }

    /**
     * Whether lpstat lists the job among the queue's jobs of the kind asked for
     * ("not-completed", "completed", "all").
     */
    static boolean listed(String server, String queue, int job, String which) throws Exception {
        return lpstat(server, "-W", which, "-o", queue).stream().anyMatch(line -> line.startsWith(queue + "-" + job + " "));
    }

    /** lpstat's lines on the server (host:port), or on the one this process's CUPS_SERVER names when null. */
    static List<String> lpstat(String server, String... args) throws Exception {
        List<String> command = new ArrayList<>(List.of("lpstat"));
        command.addAll(List.of(args));
        ProcessBuilder builder = new ProcessBuilder(command).redirectErrorStream(true);
        if (server != null) {
            builder.environment().put("CUPS_SERVER", server);
        }
        Process lpstat = builder.start();
        String said = new String(lpstat.getInputStream().readAllBytes(), java.nio.charset.StandardCharsets.UTF_8);
        assertTrue(lpstat.waitFor(30, TimeUnit.SECONDS), "lpstat still running after 30 s");
        return said.lines().collect(Collectors.toList());
    }

    @TestFactory
    List<DynamicTest> everyBadInputGivesItsResult() throws Exception {
        String queue = QUEUES.get(0);
        Set<Integer> before = jobs(queue);
        Child child = onQueue(queue, "sweep", Map.of(), "sweep", String.valueOf(expected(queue).width));
        List<DynamicTest> tests = new ArrayList<>();
        tests.add(DynamicTest.dynamicTest("the JVM survives the sweep",
                () -> assertEquals(0, child.exitCode, "exit code\n" + child)));
        List<BadInputSweep.Case> cases = BadInputSweep.cases(expected(queue).width);
        for (int i = 0; i < cases.size(); i++) {
            BadInputSweep.Case c = cases.get(i);
            String key = BadInputSweep.key(i, c);
            tests.add(DynamicTest.dynamicTest(key + " -> " + c.expected, () -> {
                String result = child.get(key);
                assertTrue(c.accepts(result), key + ": expected " + c.expected + ", got " + result);
            }));
        }
        tests.add(DynamicTest.dynamicTest("nothing left open at exit", () -> assertNothingOpen(child)));
        tests.add(DynamicTest.dynamicTest("no job left on the queue", () -> assertNoJobLeft(queue, before)));
        return tests;
    }
}
