/*
 * A user at the keyboard of the test's X display, through xdotool: waits for a
 * window by its exact title, gives it the focus (there is no window manager on
 * Xvfb to do it) and types. GTK ignores synthetic events sent to a window, so
 * every key goes through the XTEST extension to the focused window.
 *
 * It waits for GTK, never for a fixed time: the dialog process carries the
 * tests' GTK module (tests/dialogs/dialog_ready_module.c, GTK_MODULES), which
 * writes into the file that TARNWICK_TEST_DIALOG_READY names when a dialog can
 * take the keys (its printer and that printer's details are there) and when
 * GTK has handled each key.
 */
package calvorne.core.print;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

final class Xdotool {
    private static final long WINDOW_TIMEOUT_SECONDS = 30;
    private static final Path READY = readyFile();
    // Lines of READY that earlier dialogs used up: a window of a later process
    // may get the id of an earlier one.
    private static int used = 0;

    private Xdotool() {
    }

    private static Path readyFile() {
        String name = System.getenv("TARNWICK_TEST_DIALOG_READY");
        if (name == null || name.isEmpty()) {
            return null;
        }
        Path path = Path.of(name);
        try {
            Files.deleteIfExists(path);
        } catch (IOException e) {
            throw new AssertionError("cannot remove " + path, e);
        }
        return path;
    }

    /** The id of the visible window with exactly this title, waiting for it to appear. */
    static String waitForWindow(String title) throws IOException, InterruptedException {
        List<String> ids = run("xdotool", "search", "--sync", "--onlyvisible", "--name", "^" + title + "$");
        if (ids.isEmpty()) {
            throw new AssertionError("no window titled '" + title + "'");
        }
        return ids.get(0);
    }

    /**
     * Answers the dialog titled so with the given actions ("key NAME" or "type
     * TEXT"), then waits until it is gone. Returns the window's id.
     */
    static String answer(String title, List<String> actions) throws IOException, InterruptedException {
        if (READY == null) {
            throw new AssertionError("TARNWICK_TEST_DIALOG_READY names no file (the dialog tests' GTK module)");
        }
        String id = waitForWindow(title);
        awaitReady(id, title);
        run("xdotool", "windowfocus", "--sync", id);
        int keys = 0;
        for (String action : actions) {
            int space = action.indexOf(' ');
            String verb = action.substring(0, space);
            String what = action.substring(space + 1);
            if (verb.equals("type")) {
                run("xdotool", "type", what);
                keys += what.length();
            } else {
                run("xdotool", "key", what);
                keys += 1;
            }
            awaitKeys(keys, title + " after " + action);
        }
        used += awaitKeys(keys, title);
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(WINDOW_TIMEOUT_SECONDS);
        while (run("xdotool", "search", "--onlyvisible", "--name", "^" + title + "$").contains(id)) {
            if (System.nanoTime() > deadline) {
                throw new AssertionError("window '" + title + "' still open after " + actions);
            }
            Thread.sleep(50);
        }
        return id;
    }

    /** Waits until the dialog's process says that the window can take the keys. */
    private static void awaitReady(String id, String title) throws IOException, InterruptedException {
        String line = "ready " + id;
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(WINDOW_TIMEOUT_SECONDS);
        while (true) {
            List<String> lines = newLines();
            for (int i = 0; i < lines.size(); i++) {
                if (lines.get(i).equals(line)) {
                    used += i + 1;
                    return;
                }
            }
            if (System.nanoTime() > deadline) {
                throw new AssertionError("window '" + title + "' (" + id + ") never ready for keys: " + lines);
            }
            Thread.sleep(20);
        }
    }

    /**
     * Waits until GTK has handled this many of the dialog's keys; returns the
     * lines up to the last of them.
     */
    private static int awaitKeys(int count, String what) throws IOException, InterruptedException {
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(WINDOW_TIMEOUT_SECONDS);
        while (true) {
            List<String> lines = newLines();
            int seen = 0;
            for (int i = 0; i < lines.size(); i++) {
                if (lines.get(i).equals("key") && ++seen == count) {
                    return i + 1;
                }
            }
            if (count == 0) {
                return 0;
            }
            if (System.nanoTime() > deadline) {
                throw new AssertionError("GTK did not handle the keys of " + what + ": " + lines);
            }
            Thread.sleep(20);
        }
    }

    private static List<String> newLines() throws IOException {
        if (!Files.exists(READY)) {
            return List.of();
        }
        List<String> lines = Files.readAllLines(READY, StandardCharsets.UTF_8);
        return lines.subList(Math.min(used, lines.size()), lines.size());
    }

    /**
     * Runs a command to its end and returns its standard output's lines; coreutils'
     * timeout ends it after 30 s (xdotool search --sync waits for ever otherwise).
     */
    static List<String> run(String... command) throws IOException, InterruptedException {
        List<String> timed = new ArrayList<>(List.of("timeout", String.valueOf(WINDOW_TIMEOUT_SECONDS)));
        timed.addAll(List.of(command));
        Process process = new ProcessBuilder(timed).redirectError(ProcessBuilder.Redirect.DISCARD).start();
        byte[] output = process.getInputStream().readAllBytes();
        process.waitFor();
        List<String> lines = new ArrayList<>();
        for (String line : new String(output, StandardCharsets.UTF_8).split("\n")) {
            if (!line.isBlank()) {
                lines.add(line.trim());
            }
        }
        return lines;
    }
}
