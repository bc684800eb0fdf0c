/*
 * Faults a desktop meets, in the Linux build over CUPS, each in a fresh JVM
 * (FaultSteps) driven a call at a time, on servers of the test's own: a cupsd
 * on a port of its own (tests/cups/cups-queues.sh, which the test stops,
 * freezes and starts again), listeners that take connections and never
 * answer, and an Xvfb that it starts and kills.
 *
 *  - the CUPS server restarted between two pages or in the middle of a page,
 *    back before the next call or only later: the document fails and its job
 *    does not stay held, at the latest once the next document reaches the
 *    server again;
 *  - SIGTERM ends the JVM within a few seconds while a thread is inside the
 *    library: writing a page to a server that stopped reading, waiting for a
 *    server that never answers, in an open print dialog, before a display
 *    that never answers;
 *  - a display that takes the connection and never answers (TCP, a local
 *    socket): both dialogs unavailable within the probe's wait, the reason
 *    once, the printer kept;
 *  - the X server going away while the print dialog is open during a
 *    document: the process ends (GDK ends it) and the document's job does not
 *    stay held;
 *  - a process killed with a document open: the next process cancels its held
 *    job from the record it left, and leaves a living process's job alone.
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

    /**
     * The server restarts under a document. Steps in order: the child's commands, and
     * "stop" and "start" of the server. "pending?" asserts, while the child still runs,
     * that no job is left: the one of the broken document must be gone by then.
     */
    @TestFactory
    List<DynamicTest> aServerRestartedUnderADocumentLeavesNoJob() {
        record Case(String name, List<String> steps) {
        }
        List<Case> cases = List.of(
                new Case("between pages, back before the next page",
                        List.of("startDoc a", "page", "stop", "start", "page", "endDoc", "pending?")),
                new Case("between pages, back after the document",
                        List.of("startDoc a", "page", "stop", "page", "endDoc", "start", "startDoc b", "page",
                                "endDoc", "pending?")),
                new Case("during a page, back before the rest of it",
                        List.of("startDoc a", "band", "stop", "start", "rest", "endDoc", "pending?")),
                new Case("during a page, back after the document",
                        List.of("startDoc a", "band", "stop", "rest", "endDoc", "start", "startDoc b", "page",
                                "endDoc", "pending?")));
        List<DynamicTest> tests = new ArrayList<>();
        for (Case c : cases) {
            tests.add(DynamicTest.dynamicTest(c.name, () -> {
                cancelAll();
                try (Steps child = new Steps(tmp, "restart", Map.of("TARNWICK_CUPS_TIMEOUT", "5"))) {
                    child.send("getters");
                    boolean broken = false;
                    for (String step : c.steps) {
                        switch (step) {
                            case "stop" -> stopServer();
                            case "start" -> startServer();
                            case "pending?" -> assertNoJobPending(c.name + "\n" + child);
                            default -> {
                                child.send(step);
                                if (step.equals("endDoc") && !broken) {
                                    broken = true;
                                    assertEquals("false", child.get("endDoc"), "the broken document\n" + child);
                                }
                            }
                        }
                    }
                    if (c.steps.contains("startDoc b")) {
                        assertEquals("true", child.get("endDoc"), "the next document prints\n" + child);
                    }
                } finally {
                    startServer();
                }
            }));
        }
        return tests;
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
     * ends the process, and the document's job goes before it does.
     */
    @Test
    void theDisplayGoingAwayUnderADialogLeavesNoJob() throws Exception {
        cancelAll();
        try (Xvfb x = Xvfb.start(); Steps child = new Steps(tmp, "display-gone", Map.of("DISPLAY", x.display))) {
            child.send("getters");
            child.send("startDoc under a dialog");
            assertEquals("true", child.get("startDoc"), child.toString());
            assertEquals(1, pendingJobs().size(), "the document's job\n" + child);
            child.send("background print");
            x.waitForWindow("Print", child);
            x.kill();
            Integer code = child.waitFor(STEP_SECONDS);
            assertTrue(code != null, "still running after the display went\n" + child);
            assertNoJobPending("the process ended with the display (exit " + code + ")\n" + child);
        }
    }

    /**
     * A process killed (SIGKILL) with a document open leaves its job held; the next
     * process of the library, once it reaches the server, cancels it from the record
     * that the killed one left in the user's runtime folder. The job of a process
     * that still runs, its document open, is left alone and prints.
     */
    @Test
    void theJobOfAKilledProcessIsCancelledByTheNextOne() throws Exception {
        cancelAll();
        Path runtime = Files.createDirectories(tmp.resolve("runtime"));
        Files.setPosixFilePermissions(runtime, java.nio.file.attribute.PosixFilePermissions.fromString("rwx------"));
        Map<String, String> env = Map.of("XDG_RUNTIME_DIR", runtime.toString(), "TARNWICK_CUPS_TIMEOUT", "5");
        try (Steps killed = new Steps(tmp, "killed", env); Steps alive = new Steps(tmp, "alive", env)) {
            for (Steps child : List.of(killed, alive)) {
                child.send("getters");
                child.send("startDoc open");
                child.send("page");
            }
            signal("KILL", String.valueOf(killed.pid()));
            assertTrue(killed.waitFor(10) != null, "still running after SIGKILL");
            Set<Integer> held = pendingJobs();
            assertEquals(2, held.size(), "the killed process's job and the living one's: " + held);
            try (Steps next = new Steps(tmp, "next", env)) {
                next.send("getters");
                next.send("startDoc next");
                next.send("page");
                next.send("endDoc");
                assertEquals("true", next.get("endDoc"), next.toString());
                Set<Integer> left = pendingJobs();
                for (int i = 0; i < 50 && left.size() > 1; i++) {
                    Thread.sleep(200);
                    left = pendingJobs();
                }
                assertEquals(1, left.size(), "only the living process's job stays: " + left + "\n" + next);
            }
            alive.send("endDoc");
            assertEquals("true", alive.get("endDoc"), "the living process's document prints\n" + alive);
            alive.endInput();
            assertTrue(alive.waitFor(STEP_SECONDS) != null, "still running after exit");
        }
        assertNoJobPending("after all three");
        try (var records = Files.list(runtime.resolve("tarnwick-jobs"))) {
            assertEquals(List.of(), records.toList(), "records left");
        }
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
