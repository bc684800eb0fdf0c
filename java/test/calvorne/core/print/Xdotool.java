/*
 * A user at the keyboard of the test's X display, through xdotool: waits for a
 * window by its exact title, gives it the focus (there is no window manager on
 * Xvfb to do it) and types. GTK ignores synthetic events sent to a window, so
 * every key goes through the XTEST extension to the focused window.
 */
package calvorne.core.print;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

final class Xdotool {
    private static final long WINDOW_TIMEOUT_SECONDS = 30;
    // GTK fills its printer list and paper lists a moment after the window
    // maps, and a combo box takes a moment to follow each key.
    private static final long SETTLE_MILLIS = 1500;
    private static final long KEY_GAP_MILLIS = 300;

    private Xdotool() {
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
        String id = waitForWindow(title);
        Thread.sleep(SETTLE_MILLIS);
        run("xdotool", "windowfocus", "--sync", id);
        for (String action : actions) {
            int space = action.indexOf(' ');
            String verb = action.substring(0, space);
            String what = action.substring(space + 1);
            if (verb.equals("type")) {
                run("xdotool", "type", "--delay", "50", what);
            } else {
                run("xdotool", "key", what);
            }
            Thread.sleep(KEY_GAP_MILLIS);
        }
        long deadline = System.nanoTime() + TimeUnit.SECONDS.toNanos(WINDOW_TIMEOUT_SECONDS);
        while (run("xdotool", "search", "--onlyvisible", "--name", "^" + title + "$").contains(id)) {
            if (System.nanoTime() > deadline) {
                throw new AssertionError("window '" + title + "' still open after " + actions);
            }
            Thread.sleep(100);
        }
        return id;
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
