/*
 * Faults a desktop meets, in the Linux build over CUPS, each in a fresh JVM
 * (FaultSteps) driven a call at a time, on servers of the test's own: a cupsd
 * on a port of its own (tests/cups/cups-queues.sh, which the test stops,
 * freezes and starts again), listeners that take connections and never
 * answer, and an Xvfb that it starts and kills.
 *
 *  - the CUPS server restarted, stopped, frozen (SIGSTOP) or replaced by a
 *    listener that reads and never answers, between two pages or in the
 *    middle of one, the process going on, ending or killed: the document
 *    fails, its later calls answer false, a frozen server costs it one
 *    TARNWICK_CUPS_TIMEOUT and a few seconds, and once the server is back no
 *    job is queued or held, no request is half spooled on it and the library
 *    left no file;
 *  - the server frozen before it answers a whole document: endDoc false after
 *    one TARNWICK_CUPS_TIMEOUT, and no job left queued or held;
 *  - SIGTERM ends the JVM within a few seconds while a thread is inside the
 *    library: writing a page to a server that stopped reading, waiting for a
 *    server that never answers, in an open print dialog, before a display
 *    that never answers;
 *  - a display that takes the connection and never answers (TCP, a local
 *    socket): both dialogs unavailable within the probe's wait, the reason
 *    once, the printer kept;
 *  - the X server going away while the print dialog is open during a
 *    document: the process ends (GDK ends it) and nothing is left;
 *  - a process killed with a document open: nothing is left, and the
 *    document another process has open meanwhile prints.
 *
 * System properties: tarnwick.faults.script (cups-queues.sh), .state (its
 * state folder), .port; tarnwick.faults.queue (a queue that discards its
 * PDFs).
 */
package calvorne.core.print;

import static org.junit.jupiter.api.Assertions.assertAll;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;
import static org.junit.jupiter.api.Assumptions.assumeTrue;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.OutputStreamWriter;
import java.io.Writer;
import java.net.InetAddress;
import java.net.ServerSocket;
import java.net.StandardProtocolFamily;
import java.net.UnixDomainSocketAddress;
import java.nio.channels.ServerSocketChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.TreeSet;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.CopyOnWriteArrayList;
import java.util.concurrent.CountDownLatch;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import org.junit.jupiter.api.AfterAll;
import org.junit.jupiter.api.BeforeAll;
import org.junit.jupiter.api.DynamicTest;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.TestFactory;
import org.junit.jupiter.api.io.TempDir;

class FaultTest {
    private static final String SCRIPT = System.getProperty("tarnwick.faults.script");
    private static final String STATE = System.getProperty("tarnwick.faults.state");
    private static final String PORT = System.getProperty("tarnwick.faults.port");
    private static final String QUEUE = System.getProperty("tarnwick.faults.queue", "TwkCupsDiscard");
    private static final long STEP_SECONDS = 60;
    /** TARNWICK_CUPS_TIMEOUT of the children that meet a broken server. */
    private static final long TIMEOUT_SECONDS = 5;
    /** What a document may take beyond one such wait: the calls' own work on a busy machine. */
    private static final long SLACK_SECONDS = 5;
    /** SIGTERM ends the JVM within this, whatever a thread is doing inside the library. */
    private static final long SIGTERM_SECONDS = 10;
    /** The dialogs' wait for a display (display_probe.h), with room for a busy machine. */
    private static final long PROBE_SECONDS = 5;

    @TempDir
    Path tmp;

    @BeforeAll
    static void ourServer() throws Exception {
        assumeTrue(SCRIPT != null && STATE != null && PORT != null, "not the fault run of the CUPS build");
        startServer();
    }

    /** The server is left running, as the fixture that stops it expects. */
    @AfterAll
    static void serverRunning() throws Exception {
        if (SCRIPT != null && !serverPid().isEmpty()) {
            signal("CONT", serverPid());
        }
        if (SCRIPT != null) {
            startServer();
        }
    }

    private static String server() {
        return "127.0.0.1:" + PORT;
    }

    private static void startServer() throws Exception {
        run(List.of("bash", SCRIPT, STATE, PORT), 120);
    }

    private static void stopServer() throws Exception {
        run(List.of("bash", SCRIPT, "--stop", STATE), 60);
    }

    private static String serverPid() throws IOException {
        Path pid = Path.of(STATE, "cupsd.pid");
        return Files.exists(pid) ? Files.readString(pid).trim() : "";
    }

    private static String run(List<String> command, long seconds) throws Exception {
        ProcessBuilder builder = new ProcessBuilder(command).redirectErrorStream(true);
        builder.environment().put("CUPS_SERVER", server());
        Process p = builder.start();
        p.getOutputStream().close();
        // Read on a thread of its own: a child that keeps the pipe open must not hold the test.
        StringBuilder said = new StringBuilder();
        Thread reader = new Thread(() -> {
            try {
                said.append(new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8));
            } catch (IOException e) {
                // the process went
            }
        });
        reader.setDaemon(true);
        reader.start();
        if (!p.waitFor(seconds, TimeUnit.SECONDS)) {
            p.destroyForcibly();
            throw new AssertionError(command + " still running after " + seconds + " s");
        }
        reader.join(TimeUnit.SECONDS.toMillis(5));
        assertEquals(0, p.exitValue(), command + ":\n" + said);
        return said.toString();
    }

    private static void signal(String name, String pid) throws Exception {
        run(List.of("kill", "-" + name, pid), 10);
    }

    /** The queue's jobs that are not done (lpstat): queued, held or printing. */
    private static Set<Integer> pendingJobs() throws Exception {
        String listed = run(List.of("lpstat", "-W", "not-completed", "-o", QUEUE), 30);
        Set<Integer> ids = new TreeSet<>();
        Matcher m = Pattern.compile("(?m)^" + Pattern.quote(QUEUE) + "-(\\d+) ").matcher(listed);
        while (m.find()) {
            ids.add(Integer.parseInt(m.group(1)));
        }
        return ids;
    }

    /** No job stays pending: all are done within a few seconds (the server finishes a cancel on its own time). */
    private static void assertNoJobPending(String where) throws Exception {
        Set<Integer> pending = pendingJobs();
        for (int i = 0; i < 50 && !pending.isEmpty(); i++) {
            Thread.sleep(200);
            pending = pendingJobs();
        }
        assertTrue(pending.isEmpty(), "jobs left on " + QUEUE + " " + pending + ": " + where);
    }

    private static void cancelAll() throws Exception {
        run(List.of("cancel", "-a", QUEUE), 30);
    }

    /** A FaultSteps JVM, driven a command at a time. */
    private static final class Steps implements AutoCloseable {
        final Map<String, String> results = new LinkedHashMap<>();
        final List<String> said = new CopyOnWriteArrayList<>();
        private final Process process;
        private final Writer in;
        private final BlockingQueue<String> lines = new LinkedBlockingQueue<>();
        private final Path err;

        Steps(Path dir, String label, Map<String, String> env) throws IOException {
            Path java = Path.of(System.getProperty("java.home"), "bin", "java");
            ProcessBuilder builder = new ProcessBuilder(java.toString(),
                    "-Djava.library.path=" + System.getProperty("java.library.path"), "-Djava.awt.headless=true",
                    "-cp", System.getProperty("tarnwick.test.classpath"), FaultSteps.class.getName());
            builder.environment().keySet().removeIf(name -> name.startsWith("TARNWICK_"));
            builder.environment().remove("LPDEST");
            builder.environment().put("PRINTER", QUEUE);
            builder.environment().put("CUPS_SERVER", server());
            builder.environment().putAll(env);
            err = dir.resolve(label + ".stderr");
            builder.redirectError(err.toFile());
            process = builder.start();
            in = new OutputStreamWriter(process.getOutputStream(), StandardCharsets.UTF_8);
            Thread reader = new Thread(() -> {
                try (BufferedReader out = new BufferedReader(
                        new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8))) {
                    for (String line; (line = out.readLine()) != null;) {
                        lines.add(line);
                    }
                } catch (IOException e) {
                    // the child went
                }
            });
            reader.setDaemon(true);
            reader.start();
        }

        /** Sends the command and collects its results, until its "done" line. */
        void send(String command) throws Exception {
            in.write(command + "\n");
            in.flush();
            long end = System.nanoTime() + TimeUnit.SECONDS.toNanos(STEP_SECONDS);
            for (;;) {
                String line = lines.poll(Math.max(1, end - System.nanoTime()), TimeUnit.NANOSECONDS);
                if (line == null) {
                    throw new AssertionError("no answer to '" + command + "' after " + STEP_SECONDS + " s\n" + this);
                }
                said.add(line);
                int eq = line.indexOf('=');
                if (eq > 0) {
                    results.put(line.substring(0, eq), line.substring(eq + 1));
                }
                if (line.equals("done=" + command)) {
                    return;
                }
            }
        }

        /** No more commands: the child's main returns, and its JVM ends. */
        void endInput() throws IOException {
            in.close();
        }

        long pid() {
            return process.pid();
        }

        /** The exit code once the child has ended within the time, else null. */
        Integer waitFor(long seconds) throws InterruptedException {
            return process.waitFor(seconds, TimeUnit.SECONDS) ? process.exitValue() : null;
        }

        String get(String key) {
            String value = results.get(key);
            if (value == null) {
                throw new AssertionError("no result '" + key + "'\n" + this);
            }
            return value;
        }

        String stderr() {
            try {
                return Files.readString(err, StandardCharsets.UTF_8);
            } catch (IOException e) {
                return "(" + e + ")";
            }
        }

        @Override
        public void close() {
            process.destroyForcibly();
            try {
                process.waitFor(10, TimeUnit.SECONDS);
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        }

        @Override
        public String toString() {
            return "--- said\n" + String.join("\n", said) + "\n--- stderr\n" + stderr();
        }
    }

    /** The server's spool folder: a request still arriving is a file named by eight hex digits. */
    private static List<String> requestsSpooled() throws IOException {
        Path spool = Path.of(STATE, "spool");
        if (!Files.isDirectory(spool)) {
            return List.of();
        }
        try (var files = Files.list(spool)) {
            return files.map(p -> p.getFileName().toString()).filter(name -> name.matches("[0-9a-f]{8}")).sorted()
                    .toList();
        }
    }

    /**
     * Judged from outside once the server is back and the child has gone: no job is queued or
     * held, the server holds no part of a request, and the library left no file in the child's
     * runtime and cache folders.
     */
    private static void assertNothingLeft(String where, Path home) throws Exception {
        assertNoJobPending(where);
        List<String> spooled = requestsSpooled();
        for (int i = 0; i < 50 && !spooled.isEmpty(); i++) {
            Thread.sleep(200);
            spooled = requestsSpooled();
        }
        assertEquals(List.of(), spooled, "requests spooled on the server: " + where);
        try (var files = Files.walk(home)) {
            assertEquals(List.of(), files.filter(Files::isRegularFile).map(home::relativize).map(Path::toString)
                    .toList(), "files the library left in " + home + ": " + where);
        }
    }

    private static Map<String, String> with(Map<String, String> env, String name, String value) {
        Map<String, String> more = new java.util.HashMap<>(env);
        more.put(name, value);
        return more;
    }

    /** Folders of the child's own for what the library might write: its runtime folder, its cache, its home. */
    private Map<String, String> ownFolders(Path home) throws IOException {
        Path runtime = Files.createDirectories(home.resolve("runtime"));
        Files.setPosixFilePermissions(runtime, java.nio.file.attribute.PosixFilePermissions.fromString("rwx------"));
        return Map.of("XDG_RUNTIME_DIR", runtime.toString(), "XDG_CACHE_HOME",
                Files.createDirectories(home.resolve("cache")).toString(), "HOME", home.toString());
    }

    /**
     * The server stopped, restarted, frozen or replaced under a document. Steps in order:
     * the child's commands, and
     * <ul>
     *   <li>"stop", "start": the server stopped, started again;
     *   <li>"freeze", "thaw": the server stopped (SIGSTOP) and let go on (SIGCONT);
     *   <li>"listen", "unlisten": a listener on the server's port, the server stopped, that
     *       reads all it is sent and never answers; closed again;
     *   <li>"quit": the child's input ends, its main returns and the JVM ends; "kill": SIGKILL;
     *   <li>"pending?": asserts, while the child still runs, that no job is left;
     *   <li>"clock", "bounded": the time from "clock" to "bounded" stays within one
     *       TARNWICK_CUPS_TIMEOUT and a few seconds.
     * </ul>
     * The first endDoc is the broken document's, and answers false. At the end the server is
     * back, and nothing is left (assertNothingLeft).
     */
    @TestFactory
    List<DynamicTest> aServerStoppedFrozenOrReplacedUnderADocumentLeavesNothing() {
        record Case(String name, List<String> steps) {
        }
        List<Case> cases = List.of(
                new Case("restarted between pages, back before the next page",
                        List.of("startDoc a", "page", "stop", "start", "page", "endDoc", "pending?")),
                new Case("restarted between pages, back after the document",
                        List.of("startDoc a", "page", "stop", "page", "endDoc", "start", "startDoc b", "page",
                                "endDoc", "pending?")),
                new Case("restarted during a page, back before the rest of it",
                        List.of("startDoc a", "band", "stop", "start", "rest", "endDoc", "pending?")),
                new Case("restarted during a page, back after the document",
                        List.of("startDoc a", "band", "stop", "rest", "endDoc", "start", "startDoc b", "page",
                                "endDoc", "pending?")),
                new Case("stopped between pages, then the process ends",
                        List.of("startDoc a", "page", "stop", "quit", "start")),
                new Case("stopped between pages, then the process is killed",
                        List.of("startDoc a", "page", "stop", "kill", "start")),
                new Case("stopped while rows are fed",
                        List.of("startDoc a", "band", "stop", "rest", "endDoc", "quit", "start")),
                new Case("replaced by a listener that never answers, after startDoc",
                        List.of("startDoc a", "listen", "page", "endDoc", "quit", "unlisten", "start")),
                new Case("replaced by a listener that never answers, during a page",
                        List.of("startDoc a", "band", "listen", "rest", "endDoc", "quit", "unlisten", "start")),
                new Case("frozen during a large page",
                        List.of("startDoc a", "freeze", "clock", "page", "endDoc", "bounded", "thaw", "quit")),
                new Case("frozen before startDoc",
                        List.of("freeze", "clock", "startDoc a", "page", "endDoc", "bounded", "thaw", "quit")));
        List<DynamicTest> tests = new ArrayList<>();
        for (Case c : cases) {
            tests.add(DynamicTest.dynamicTest(c.name, () -> {
                cancelAll();
                Path home = Files.createDirectories(tmp.resolve("home-" + System.nanoTime()));
                Map<String, String> env = new java.util.HashMap<>(ownFolders(home));
                env.put("TARNWICK_CUPS_TIMEOUT", String.valueOf(TIMEOUT_SECONDS));
                String cupsd = serverPid();
                boolean frozen = false;
                Silent listener = null;
                try (Steps child = new Steps(tmp, "server", env)) {
                    child.send("getters");
                    boolean broken = false;
                    String lastDrawn = "";
                    long clock = 0;
                    for (String step : c.steps) {
                        switch (step) {
                            case "stop" -> stopServer();
                            case "start" -> startServer();
                            case "freeze" -> {
                                signal("STOP", cupsd);
                                frozen = true;
                            }
                            case "thaw" -> {
                                signal("CONT", cupsd);
                                frozen = false;
                            }
                            case "listen" -> {
                                stopServer();
                                listener = Silent.reading(Integer.parseInt(PORT));
                            }
                            case "unlisten" -> {
                                listener.close();
                                listener = null;
                            }
                            case "quit" -> {
                                child.endInput();
                                assertTrue(child.waitFor(STEP_SECONDS) != null, "still running at the end\n" + child);
                            }
                            case "kill" -> {
                                signal("KILL", String.valueOf(child.pid()));
                                assertTrue(child.waitFor(10) != null, "still running after SIGKILL");
                            }
                            case "pending?" -> assertNoJobPending(c.name + "\n" + child);
                            case "clock" -> clock = System.nanoTime();
                            case "bounded" -> {
                                long millis = TimeUnit.NANOSECONDS.toMillis(System.nanoTime() - clock);
                                long seconds = millis / 1000;
                                System.out.println(c.name + ": the document took " + millis + " ms");
                                assertTrue(seconds <= TIMEOUT_SECONDS + SLACK_SECONDS, "the document took " + seconds
                                        + " s on a frozen server, more than one wait of " + TIMEOUT_SECONDS + " s and "
                                        + SLACK_SECONDS + " s\n" + child);
                            }
                            default -> {
                                child.send(step);
                                if (step.equals("page") || step.equals("rest")) {
                                    lastDrawn = step;
                                }
                                if (step.equals("endDoc") && !broken) {
                                    broken = true;
                                    assertEquals("false", child.get("endDoc"), "the broken document\n" + child);
                                    assertEquals("false", child.get("endPage"), "its page\n" + child);
                                    // Rows fed once the server went print nowhere: drawBytes refuses them
                                    // (without a document they go onto the page object, as ever).
                                    if (child.get("startDoc").equals("true")) {
                                        int height = Integer.parseInt(child.get("getters").split(",")[1]);
                                        int rows = lastDrawn.equals("rest") ? height - height / 4 : height;
                                        int chunks = (rows + 63) / 64;
                                        int taken = Integer.parseInt(child.get("drawn"));
                                        assertTrue(taken < chunks, "rows taken after the server went: " + taken + " of "
                                                + chunks + "\n" + child);
                                    }
                                }
                            }
                        }
                    }
                    if (c.steps.contains("startDoc b")) {
                        assertEquals("true", child.get("endDoc"), "the next document prints\n" + child);
                    }
                } finally {
                    if (frozen) {
                        signal("CONT", cupsd);
                    }
                    if (listener != null) {
                        listener.close();
                    }
                    startServer();
                }
                assertNothingLeft(c.name, home);
            }));
        }
        return tests;
    }

    /**
     * The server frozen once the document is whole, before it answers endDoc: endDoc waits one
     * TARNWICK_CUPS_TIMEOUT and answers false (the answer never came), and once the server goes
     * on it may still make the job of the whole request it got, which then prints: it is never
     * left queued or held.
     */
    @Test
    void aServerFrozenBeforeItAnswersCostsEndDocOneWait() throws Exception {
        cancelAll();
        Path home = Files.createDirectories(tmp.resolve("home-answer"));
        Map<String, String> env = with(ownFolders(home), "TARNWICK_CUPS_TIMEOUT", String.valueOf(TIMEOUT_SECONDS));
        String cupsd = serverPid();
        boolean frozen = false;
        try (Steps child = new Steps(tmp, "answer", env)) {
            child.send("getters");
            child.send("startDoc whole");
            child.send("page");
            assertEquals("true", child.get("endPage"), child.toString());
            signal("STOP", cupsd);
            frozen = true;
            long start = System.nanoTime();
            child.send("endDoc");
            long millis = TimeUnit.NANOSECONDS.toMillis(System.nanoTime() - start);
            System.out.println("frozen before the answer: endDoc took " + millis + " ms");
            signal("CONT", cupsd);
            frozen = false;
            assertEquals("false", child.get("endDoc"), child.toString());
            assertTrue(millis / 1000 <= TIMEOUT_SECONDS + SLACK_SECONDS, "endDoc took " + millis + " ms\n" + child);
            child.endInput();
            assertTrue(child.waitFor(STEP_SECONDS) != null, "still running at the end\n" + child);
        } finally {
            if (frozen) {
                signal("CONT", cupsd);
            }
        }
        assertNothingLeft("after the server went on", home);
    }

    /**
     * SIGTERM while a thread is inside the library: the JVM ends within
     * SIGTERM_SECONDS, and a document's job does not stay once the server goes on.
     */
    @TestFactory
    List<DynamicTest> sigtermEndsTheVmWhileAThreadIsInsideTheLibrary() {
        List<DynamicTest> tests = new ArrayList<>();
        tests.add(DynamicTest.dynamicTest("writing a page to a server that stopped reading", () -> {
            cancelAll();
            String cupsd = serverPid();
            boolean stopped = false;
            try (Steps child = new Steps(tmp, "term-frozen", Map.of("TARNWICK_CUPS_TIMEOUT", "120"))) {
                child.send("getters");
                child.send("startDoc frozen");
                signal("STOP", cupsd);
                stopped = true;
                child.send("background page");
                assertEnds(child, "page written to a frozen server");
                signal("CONT", cupsd);
                stopped = false;
                assertNoJobPending("after the server went on\n" + child);
            } finally {
                if (stopped) {
                    signal("CONT", cupsd);
                }
            }
        }));
        tests.add(DynamicTest.dynamicTest("waiting for a server that never answers", () -> {
            try (Silent silent = Silent.tcp(); Steps child = new Steps(tmp, "term-silent",
                    Map.of("CUPS_SERVER", "127.0.0.1:" + silent.port(), "TARNWICK_CUPS_TIMEOUT", "3600"))) {
                child.send("background getters");
                assertEnds(child, "getter on a silent server");
            }
        }));
        tests.add(DynamicTest.dynamicTest("in an open print dialog", () -> {
            try (Xvfb x = Xvfb.start(); Steps child = new Steps(tmp, "term-dialog", Map.of("DISPLAY", x.display))) {
                child.send("getters");
                child.send("background print");
                x.waitForWindow("Print", child);
                assertEnds(child, "print dialog open");
            }
        }));
        tests.add(DynamicTest.dynamicTest("before a display that never answers", () -> {
            try (Silent silent = Silent.tcp(); Steps child = new Steps(tmp, "term-display",
                    Map.of("DISPLAY", "127.0.0.1:" + (silent.port() - 6000)))) {
                child.send("getters");
                child.send("background print");
                // Into the display's wait: the library has connected to it.
                assertTrue(silent.awaitConnection(30), "no connection to the silent display\n" + child);
                assertEnds(child, "dialog on a silent display");
            }
        }));
        return tests;
    }

    private static void assertEnds(Steps child, String what) throws Exception {
        signal("TERM", String.valueOf(child.pid()));
        Integer code = child.waitFor(SIGTERM_SECONDS);
        assertTrue(code != null, what + ": still running " + SIGTERM_SECONDS + " s after SIGTERM\n" + child);
    }

    /**
     * A display that takes the connection and never answers: both dialogs are
     * unavailable once the probe's wait has run out, the reason is said once, and
     * the printer stays.
     */
    @TestFactory
    List<DynamicTest> aDisplayThatNeverAnswersLeavesNoDialogAndKeepsThePrinter() {
        record Case(String name, boolean local) {
        }
        List<DynamicTest> tests = new ArrayList<>();
        for (Case c : List.of(new Case("TCP, host:n", false), new Case("the local socket, :n", true))) {
            tests.add(DynamicTest.dynamicTest(c.name, () -> {
                try (Silent silent = c.local ? Silent.local(tmp) : Silent.tcp(); Steps child = new Steps(tmp,
                        "silent-display", Map.of("DISPLAY", silent.display))) {
                    child.send("getters");
                    String metrics = child.get("getters");
                    long start = System.nanoTime();
                    child.send("print");
                    long seconds = TimeUnit.NANOSECONDS.toSeconds(System.nanoTime() - start);
                    child.send("print");
                    child.send("getters");
                    String why = "the display does not answer";
                    assertAll(child.toString(),
                            () -> assertEquals("false", child.get("print")),
                            () -> assertEquals("\"" + QUEUE + "\"", child.get("name")),
                            () -> assertEquals(metrics, child.get("getters")),
                            () -> assertTrue(seconds <= 2 * PROBE_SECONDS, "the dialog took " + seconds + " s"),
                            () -> assertEquals(1, child.stderr().split(why, -1).length - 1, "the reason, once"),
                            () -> assertTrue(silent.taken() > 0, "the display was never reached"));
                }
            }));
        }
        return tests;
    }

    /**
     * The X server goes away while the print dialog is open during a document: GDK
     * ends the process at once, and the server makes no job of the document cut off.
     */
    @Test
    void theDisplayGoingAwayUnderADialogLeavesNoJob() throws Exception {
        cancelAll();
        Path home = Files.createDirectories(tmp.resolve("home-display-gone"));
        Map<String, String> env = new java.util.HashMap<>(ownFolders(home));
        try (Xvfb x = Xvfb.start(); Steps child = new Steps(tmp, "display-gone", with(env, "DISPLAY", x.display))) {
            child.send("getters");
            child.send("startDoc under a dialog");
            child.send("page");
            assertEquals("true", child.get("endPage"), child.toString());
            assertEquals(Set.of(), pendingJobs(), "no job before the document is whole\n" + child);
            child.send("background print");
            x.waitForWindow("Print", child);
            x.kill();
            Integer code = child.waitFor(STEP_SECONDS);
            assertTrue(code != null, "still running after the display went\n" + child);
            assertNothingLeft("the process ended with the display (exit " + code + ")\n" + child, home);
        }
    }

    /**
     * A process killed (SIGKILL) with a document open leaves no job and no file; another
     * process's document, open meanwhile, prints.
     */
    @Test
    void aProcessKilledWithADocumentOpenLeavesNothingAndAnotherPrints() throws Exception {
        cancelAll();
        Path home = Files.createDirectories(tmp.resolve("home-killed"));
        Map<String, String> env = new java.util.HashMap<>(ownFolders(home));
        env.put("TARNWICK_CUPS_TIMEOUT", String.valueOf(TIMEOUT_SECONDS));
        Set<Integer> before = allJobs();
        try (Steps killed = new Steps(tmp, "killed", env); Steps alive = new Steps(tmp, "alive", env)) {
            for (Steps child : List.of(killed, alive)) {
                child.send("getters");
                child.send("startDoc open");
                child.send("page");
            }
            signal("KILL", String.valueOf(killed.pid()));
            assertTrue(killed.waitFor(10) != null, "still running after SIGKILL");
            alive.send("endDoc");
            assertEquals("true", alive.get("endDoc"), "the living process's document prints\n" + alive);
            alive.endInput();
            assertTrue(alive.waitFor(STEP_SECONDS) != null, "still running after exit");
        }
        Set<Integer> made = allJobs();
        made.removeAll(before);
        assertEquals(1, made.size(), "jobs made: only the living process's " + made);
        assertNothingLeft("after both", home);
    }

    /** The queue's jobs, done or not (lpstat). */
    private static Set<Integer> allJobs() throws Exception {
        String listed = run(List.of("lpstat", "-W", "all", "-o", QUEUE), 30);
        Set<Integer> ids = new TreeSet<>();
        Matcher m = Pattern.compile("(?m)^" + Pattern.quote(QUEUE) + "-(\\d+) ").matcher(listed);
        while (m.find()) {
            ids.add(Integer.parseInt(m.group(1)));
        }
        return ids;
    }

    /** A listener that takes connections and never reads or answers them. */
    private static final class Silent implements AutoCloseable {
        final String display;
        private final java.io.Closeable socket;
        private final Path path;
        private final List<java.io.Closeable> held = new CopyOnWriteArrayList<>();
        private final CountDownLatch connected = new CountDownLatch(1);
        private final int port;

        private Silent(java.io.Closeable socket, int port, String display, Path path) {
            this.socket = socket;
            this.port = port;
            this.display = display;
            this.path = path;
        }

        /** On 127.0.0.1, on a free port; as a display, the number of that port (6000 + n). */
        static Silent tcp() throws IOException {
            ServerSocket server = new ServerSocket(0, 50, InetAddress.getLoopbackAddress());
            // Ephemeral ports lie far above 6000; a display number must fit.
            Silent s = new Silent(server, server.getLocalPort(), "127.0.0.1:" + (server.getLocalPort() - 6000), null);
            assertTrue(server.getLocalPort() > 6000, "port " + server.getLocalPort());
            s.accepting(() -> server.accept());
            return s;
        }

        /**
         * On 127.0.0.1:port (a stopped server's), reading all that each connection sends and
         * never answering.
         */
        static Silent reading(int port) throws IOException {
            ServerSocket server = new ServerSocket();
            server.setReuseAddress(true);
            server.bind(new java.net.InetSocketAddress(InetAddress.getLoopbackAddress(), port), 50);
            Silent s = new Silent(server, port, null, null);
            s.accepting(() -> {
                java.net.Socket connection = server.accept();
                Thread reader = new Thread(() -> {
                    try {
                        connection.getInputStream().transferTo(java.io.OutputStream.nullOutputStream());
                    } catch (IOException closed) {
                        // the test is over
                    }
                });
                reader.setDaemon(true);
                reader.start();
                return connection;
            });
            return s;
        }

        /** At /tmp/.X11-unix/X&lt;n&gt;, for a display number that no socket there has. */
        static Silent local(Path tmp) throws IOException {
            Path dir = Path.of("/tmp/.X11-unix");
            Files.createDirectories(dir);
            for (int n = 6000 + (int) (ProcessHandle.current().pid() % 3000); ; n++) {
                Path p = dir.resolve("X" + n);
                if (Files.exists(p)) {
                    continue;
                }
                ServerSocketChannel server = ServerSocketChannel.open(StandardProtocolFamily.UNIX);
                server.bind(UnixDomainSocketAddress.of(p));
                Silent s = new Silent(server, 0, ":" + n, p);
                s.accepting(() -> server.accept());
                return s;
            }
        }

        interface Accept {
            java.io.Closeable next() throws IOException;
        }

        private void accepting(Accept accept) {
            Thread t = new Thread(() -> {
                try {
                    while (true) {
                        held.add(accept.next());  // held open, never read or answered
                        connected.countDown();
                    }
                } catch (IOException closed) {
                    // the test is over
                }
            });
            t.setDaemon(true);
            t.start();
        }

        /** Whether a client has connected, waiting for one up to the given time. */
        boolean awaitConnection(long seconds) throws InterruptedException {
            return connected.await(seconds, TimeUnit.SECONDS);
        }

        int port() {
            return port;
        }

        int taken() {
            return held.size();
        }

        @Override
        public void close() throws IOException {
            socket.close();
            for (java.io.Closeable c : held) {
                c.close();
            }
            if (path != null) {
                Files.deleteIfExists(path);
            }
        }
    }

    /** An Xvfb of the test's own, on a display number that it picks itself. */
    private static final class Xvfb implements AutoCloseable {
        final String display;
        private final Process process;

        private Xvfb(Process process, String display) {
            this.process = process;
            this.display = display;
        }

        static Xvfb start() throws Exception {
            Process p = new ProcessBuilder("Xvfb", "-displayfd", "1", "-screen", "0", "1024x768x24", "-nolisten",
                    "tcp").redirectError(ProcessBuilder.Redirect.DISCARD).start();
            BlockingQueue<String> number = new LinkedBlockingQueue<>();
            Thread reader = new Thread(() -> {
                try {
                    BufferedReader out = new BufferedReader(new InputStreamReader(p.getInputStream(),
                            StandardCharsets.US_ASCII));
                    String line = out.readLine();
                    number.add(line == null ? "" : line.trim());
                } catch (IOException e) {
                    number.add("");
                }
            });
            reader.setDaemon(true);
            reader.start();
            String n = number.poll(20, TimeUnit.SECONDS);
            if (n == null || n.isEmpty()) {
                p.destroyForcibly();
                throw new AssertionError("Xvfb did not start");
            }
            return new Xvfb(p, ":" + n);
        }

        /** Waits until a visible window of that title is mapped (xdotool, bounded by timeout). */
        void waitForWindow(String title, Steps child) throws Exception {
            ProcessBuilder b = new ProcessBuilder("timeout", "30", "xdotool", "search", "--sync", "--onlyvisible",
                    "--name", "^" + title + "$").redirectErrorStream(true);
            b.environment().put("DISPLAY", display);
            Process p = b.start();
            p.getOutputStream().close();
            String said = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
            assertTrue(p.waitFor(40, TimeUnit.SECONDS) && p.exitValue() == 0,
                    "no '" + title + "' window: " + said + "\n" + child);
        }

        @Override
        public void close() {
            kill();
        }

        void kill() {
            process.destroy();
            try {
                if (!process.waitFor(10, TimeUnit.SECONDS)) {
                    process.destroyForcibly().waitFor(10, TimeUnit.SECONDS);
                }
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        }
    }
}
