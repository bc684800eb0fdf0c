/*
 * The program that FaultTest runs in a fresh JVM and drives through its
 * standard input, one command a line, so that the test can do something to
 * the CUPS server or the display between two calls. Each command prints its
 * results as "key=value" lines, then "done=<command>".
 *
 *   getters            the four metrics, "-1,-1,-1,-1" without a printer
 *   startDoc NAME      startDoc
 *   page               startPage, one noisy image over the whole page, endPage
 *   band               startPage and the top quarter of such a page (the page
 *                      stays open: its images are already sent)
 *   rest               the other three quarters of the open page, then endPage
 *   endDoc             endDoc
 *   print              printDialog for 3 pages
 *   background CMD     runs CMD on a thread of its own and answers at once,
 *                      once the thread is inside the library
 *   exit               System.exit(0)
 *
 * At the end of its input the program returns from main.
 */
package calvorne.core.print;

import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.util.Random;

public final class FaultSteps {
    private static final int ROWS = 64;
    private static ByteBuffer noise;
    private static int width;
    private static int height;

    private FaultSteps() {
    }

    public static void main(String[] args) throws Exception {
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in, StandardCharsets.UTF_8));
        for (String line; (line = in.readLine()) != null;) {
            if (line.startsWith("background ")) {
                String command = line.substring("background ".length());
                Thread thread = new Thread(() -> run(command));
                thread.setDaemon(true);
                thread.start();
                // The thread's top frame is a native method once it is inside the library.
                while (!inside(thread)) {
                    Thread.sleep(5);
                }
                Scenario.result("done", line);
                continue;
            }
            run(line);
            Scenario.result("done", line);
        }
    }

    private static boolean inside(Thread thread) {
        StackTraceElement[] stack = thread.getStackTrace();
        return stack.length > 0 && stack[0].isNativeMethod();
    }

    private static void run(String line) {
        String[] words = line.split(" ", 2);
        switch (words[0]) {
            case "getters":
                Scenario.result("getters", NativePrinterJob.getPageWidth() + "," + NativePrinterJob.getPageHeight()
                        + "," + NativePrinterJob.getPageCrossFeedResolution() + ","
                        + NativePrinterJob.getPageFeedResolution());
                break;
            case "startDoc":
                Scenario.result("startDoc", NativePrinterJob.startDoc(words.length > 1 ? words[1] : "faults"));
                break;
            case "page":
                Scenario.result("startPage", NativePrinterJob.startPage());
                Scenario.result("drawn", draw(0, height()));
                Scenario.result("endPage", NativePrinterJob.endPage());
                break;
            case "band":
                Scenario.result("startPage", NativePrinterJob.startPage());
                Scenario.result("drawn", draw(0, height() / 4));
                break;
            case "rest":
                Scenario.result("drawn", draw(height() / 4, height()));
                Scenario.result("endPage", NativePrinterJob.endPage());
                break;
            case "endDoc":
                Scenario.result("endDoc", NativePrinterJob.endDoc());
                break;
            case "print":
                int[] range = {-7, -7};
                Scenario.result("print", NativePrinterJob.printDialog(3, range));
                Scenario.result("name", Scenario.quoted(NativePrinterJob.getPrinterName()));
                break;
            case "exit":
                System.exit(0);
                break;
            default:
                Scenario.result("unknown", line);
        }
    }

    private static int height() {
        if (noise == null) {
            width = Math.max(1, NativePrinterJob.getPageWidth());
            height = Math.max(1, NativePrinterJob.getPageHeight());
            byte[] bytes = new byte[width * ROWS * 3];
            new Random(7).nextBytes(bytes);  // noise: the compressed page stays large
            noise = ByteBuffer.allocateDirect(bytes.length);
            noise.put(bytes);
        }
        return height;
    }

    /**
     * Rows from..to of a page-sized image that prepareDrawing placed over the whole
     * printable area, its rows all noise; the count of chunks the library took.
     */
    private static int draw(int from, int to) {
        int h = height();
        if (from == 0) {
            NativePrinterJob.prepareDrawing(width, h, 0, 0, width, h);
        }
        int taken = 0;
        for (int row = from; row < to; row += ROWS) {
            noise.clear();
            taken += NativePrinterJob.drawBytes(noise, width, Math.min(ROWS, to - row)) ? 1 : 0;
        }
        return taken;
    }
}
