/*
 * The program that the GTK dialog tests run in a fresh JVM (see GtkDialogTest):
 * dialogs, each followed by what the session holds afterwards, and a window of
 * its own where asked, one "key=value" line per result; at the end, which GTK
 * the process has loaded and whether its window still paints.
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

    /**
     * Arguments in order: "frame" shows a Swing window (with the GTK look and feel
     * this is what loads the JDK's GTK), "print:&lt;pageCount&gt;" and "setup" are the
     * dialogs, numbered from 1.
     */
    public static void main(String[] args) throws Exception {
        JFrame[] frame = new JFrame[1];
        Scenario.result("0.name", Scenario.quoted(NativePrinterJob.getPrinterName()));
        Scenario.result("0.metrics", metrics());
        int step = 0;
        for (String arg : args) {
            if (arg.equals("frame")) {
                EventQueue.invokeAndWait(() -> {
                    frame[0] = new JFrame(FRAME_TITLE);
                    frame[0].add(new JButton("Print..."));
                    frame[0].setSize(400, 300);
                    frame[0].setVisible(true);
                });
                continue;
            }
            String n = String.valueOf(++step);
            if (arg.startsWith("print:")) {
                int[] range = {-7, -7};
                Scenario.result(n + ".result", NativePrinterJob.printDialog(Integer.parseInt(arg.substring(6)), range));
                Scenario.result(n + ".range", range[0] + "," + range[1]);
            } else {
                Scenario.result(n + ".result", NativePrinterJob.pageSetupDialog());
                Scenario.result(n + ".range", "-");
            }
            Scenario.result(n + ".name", Scenario.quoted(NativePrinterJob.getPrinterName()));
            Scenario.result(n + ".metrics", metrics());
        }
        Scenario.result("gtk2", mapped("libgtk-x11-2.0"));
        Scenario.result("gtk3", mapped("libgtk-3"));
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
