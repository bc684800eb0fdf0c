/*
 * The program that the GTK dialog tests run in a fresh JVM (see GtkDialogTest):
 * optionally a window of its own first, then one dialog per argument, each
 * followed by what the session holds afterwards, one "key=value" line each.
 */
package calvorne.core.print;

import java.awt.EventQueue;
import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.concurrent.CompletableFuture;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.TimeoutException;
import javax.swing.JButton;
import javax.swing.JFrame;

public final class GtkDialogScenario {
    /** The title of the window that the "frame" option shows. */
    static final String FRAME_TITLE = "Tarnwick Dialog Owner";

    private GtkDialogScenario() {
    }

    /** Arguments: [frame] then steps "print:&lt;pageCount&gt;" or "setup". */
    public static void main(String[] args) throws Exception {
        int first = 0;
        JFrame[] frame = new JFrame[1];
        if (args.length > 0 && args[0].equals("frame")) {
            // A Swing window: with the GTK look and feel this is what loads the JDK's GTK.
            EventQueue.invokeAndWait(() -> {
                frame[0] = new JFrame(FRAME_TITLE);
                frame[0].add(new JButton("Print..."));
                frame[0].setSize(400, 300);
                frame[0].setVisible(true);
            });
            first = 1;
        }
        Scenario.result("gtk2", mapped("libgtk-x11-2.0"));
        Scenario.result("gtk3", mapped("libgtk-3"));
        Scenario.result("0.name", Scenario.quoted(NativePrinterJob.getPrinterName()));
        Scenario.result("0.metrics", metrics());
        for (int i = first; i < args.length; i++) {
            String step = String.valueOf(i - first + 1);
            if (args[i].startsWith("print:")) {
                int[] range = {-7, -7};
                Scenario.result(step + ".result",
                        NativePrinterJob.printDialog(Integer.parseInt(args[i].substring(6)), range));
                Scenario.result(step + ".range", range[0] + "," + range[1]);
            } else {
                Scenario.result(step + ".result", NativePrinterJob.pageSetupDialog());
                Scenario.result(step + ".range", "-");
            }
            Scenario.result(step + ".name", Scenario.quoted(NativePrinterJob.getPrinterName()));
            Scenario.result(step + ".metrics", metrics());
        }
        if (frame[0] != null) {
            Scenario.result("paints", paints(frame[0]));
        }
        System.exit(0);  // the window's event thread would keep the JVM alive
    }

    /**
     * Whether the window still paints after the dialogs: with the GTK look and feel
     * the JVM paints with GTK on its event thread, which a dialog that left GTK in
     * the wrong state makes hang.
     */
    private static boolean paints(JFrame frame) throws Exception {
        CompletableFuture<Boolean> painted = new CompletableFuture<>();
        EventQueue.invokeLater(() -> {
            frame.getRootPane().paintImmediately(frame.getRootPane().getBounds());
            painted.complete(true);
        });
        try {
            return painted.get(10, TimeUnit.SECONDS);
        } catch (TimeoutException e) {
            return false;
        }
    }

    static String metrics() {
        return NativePrinterJob.getPageWidth() + "," + NativePrinterJob.getPageHeight() + ","
                + NativePrinterJob.getPageCrossFeedResolution() + "," + NativePrinterJob.getPageFeedResolution();
    }

    /** Whether a library whose file name starts so is mapped into this process. */
    private static boolean mapped(String prefix) throws IOException {
        return Files.readAllLines(Path.of("/proc/self/maps")).stream()
                .anyMatch(line -> line.contains("/" + prefix));
    }
}
