/*
 * The bad-input sweep: every native method called with nulls, zeros, negative
 * and huge values, and out of order, each with the one result that it must
 * give. The library must answer each by its result, never crash the VM, read
 * or write outside a buffer, or leak.
 *
 * The cases run in order on one session, because the state matters (no page,
 * a page without an image, an image ready); the "setup" rows build that state
 * and must succeed. Scenario runs the table in a fresh JVM; BadInputTest
 * compares the results with the expectations.
 */
package calvorne.core.print;

import java.io.PrintStream;
import java.nio.ByteBuffer;
import java.util.List;
import java.util.concurrent.Callable;

final class BadInputSweep {
    /** Any boolean: the call only has to return. */
    static final String RETURNS = "true|false";
    static final String AIOOBE = "threw ArrayIndexOutOfBoundsException";
    private static final int MAX = Integer.MAX_VALUE;

    /** A row of the table: {@code expected} is the rendered result, or alternatives split by '|'. */
    static final class Case {
        final String name;
        final String expected;
        final boolean setup;
        final Callable<Object> call;

        Case(String name, String expected, boolean setup, Callable<Object> call) {
            this.name = name;
            this.expected = expected;
            this.setup = setup;
            this.call = call;
        }

        boolean accepts(String result) {
            return List.of(expected.split("\\|")).contains(result);
        }
    }

    private static Case bad(String name, String expected, Callable<Object> call) {
        return new Case(name, expected, false, call);
    }

    private static Case setup(String name, Object expected, Callable<Object> call) {
        return new Case(name, String.valueOf(expected), true, call);
    }

    private static Case prepare(String name, int sw, int sh, int left, int top, int w, int h) {
        return bad("prepareDrawing " + name + " (" + sw + "," + sh + "," + left + "," + top + "," + w + "," + h + ")",
                "0", () -> NativePrinterJob.prepareDrawing(sw, sh, left, top, w, h));
    }

    private static Case draw(String name, String expected, ByteBuffer buffer, int pitch, int rows) {
        return bad("drawBytes " + name, expected, () -> NativePrinterJob.drawBytes(buffer, pitch, rows));
    }

    /** The image the drawBytes rows are fed to: 4 x 4 pixels, at twice its size. */
    private static final int W = 4;
    private static final int H = 4;

    private static ByteBuffer direct(int bytes) {
        return ByteBuffer.allocateDirect(bytes);
    }

    static List<Case> cases() {
        return cases(PrintPlan.PAGE_WIDTH);
    }

    /** The table for a printer whose page is pageWidth pixels wide. */
    static List<Case> cases(int pageWidth) {
        ByteBuffer rows = direct(W * H * 3);
        return List.of(
                // Dialogs and names first: a confirmed dialog replaces the printer DC, which ends any document.
                bad("printDialog with a null range", RETURNS, () -> NativePrinterJob.printDialog(2, null)),
                bad("printDialog with a 1-element range", AIOOBE, () -> NativePrinterJob.printDialog(2, new int[1])),
                bad("printDialog with an empty range", AIOOBE, () -> NativePrinterJob.printDialog(2, new int[0])),
                bad("startDoc(null)", "false", () -> NativePrinterJob.startDoc(null)),
                setup("getPageWidth", pageWidth, NativePrinterJob::getPageWidth),
                setup("startDoc", true, () -> NativePrinterJob.startDoc("sweep")),

                prepare("before startPage", W, H, 0, 0, 2 * W, 2 * H),
                draw("before startPage", "false", rows, W, H),
                setup("startPage", true, NativePrinterJob::startPage),
                draw("before prepareDrawing", "false", rows, W, H),

                prepare("source width 0", 0, H, 0, 0, 8, 8),
                prepare("source height 0", W, 0, 0, 0, 8, 8),
                prepare("width 0", W, H, 0, 0, 0, 8),
                prepare("height 0", W, H, 0, 0, 8, 0),
                prepare("negative source width", -W, H, 0, 0, 8, 8),
                prepare("negative source height", W, -H, 0, 0, 8, 8),
                prepare("negative width", W, H, 0, 0, -8, 8),
                prepare("negative height", W, H, 0, 0, 8, -8),
                prepare("height below the magnification", W, H, 0, 0, 3 * W, 2),
                prepare("huge source width", MAX, H, 0, 0, 8, 8),
                prepare("huge source height", W, MAX, 0, 0, 8, 8),
                prepare("huge source and rectangle", MAX, MAX, 0, 0, MAX, MAX),
                prepare("right edge past 2^31", W, H, MAX - 1, 0, W, H),
                prepare("bottom edge past 2^31", W, H, 0, MAX - 1, W, H),
                prepare("source size -2^31", Integer.MIN_VALUE, Integer.MIN_VALUE, 0, 0, 8, 8),
                draw("after a failed prepareDrawing", "false", rows, W, H),

                setup("prepareDrawing", 1, () -> NativePrinterJob.prepareDrawing(W, H, 10, 10, 2 * W, 2 * H)),
                draw("with a null buffer", "false", null, W, H),
                draw("with a heap buffer", "false", ByteBuffer.allocate(W * H * 3), W, H),
                draw("with negative rows", "false", rows, W, -1),
                draw("with a row pitch below the width", "false", rows, W - 1, H),
                draw("with a negative row pitch", "false", rows, -W, H),
                draw("with a buffer one byte short", "false", direct(W * H * 3 - 1), W, H),
                draw("with a huge row pitch", "false", rows, MAX, H),
                draw("with huge rows", "false", rows, W, MAX),
                draw("with 0 rows", "true", rows, W, 0),
                // Only the last row may end short of a whole pitch.
                draw("with a wider pitch, one byte short", "false", direct((H - 1) * (W + 2) * 3 + W * 3 - 1), W + 2, H),
                draw("with a wider pitch, last row unpadded", "true", direct((H - 1) * (W + 2) * 3 + W * 3), W + 2, H),

                setup("endPage", true, NativePrinterJob::endPage),
                bad("endPage a second time", "false", NativePrinterJob::endPage),
                draw("after endPage", "false", rows, W, H),
                setup("startPage", true, NativePrinterJob::startPage),
                bad("startPage with a page open", "false", NativePrinterJob::startPage),
                setup("prepareDrawing on the new page", 1,
                        () -> NativePrinterJob.prepareDrawing(W, H, 0, 0, W, H)),
                setup("drawBytes on the new page", true, () -> NativePrinterJob.drawBytes(rows, W, H)),
                setup("endPage", true, NativePrinterJob::endPage),
                setup("endDoc", true, NativePrinterJob::endDoc),
                bad("endDoc a second time", "false", NativePrinterJob::endDoc),
                bad("startPage outside a document", "false", NativePrinterJob::startPage),
                bad("endPage outside a document", "false", NativePrinterJob::endPage));
    }

    /** Runs the table, printing "&lt;index&gt; &lt;name&gt;=&lt;result&gt;" per row. */
    static void run(PrintStream out) {
        run(out, PrintPlan.PAGE_WIDTH);
    }

    static void run(PrintStream out, int pageWidth) {
        List<Case> cases = cases(pageWidth);
        for (int i = 0; i < cases.size(); i++) {
            out.println(key(i, cases.get(i)) + "=" + render(cases.get(i).call));
            out.flush();
        }
    }

    static String key(int index, Case c) {
        return String.format("%02d %s", index, c.name);
    }

    private static String render(Callable<Object> call) {
        try {
            return String.valueOf(call.call());
        } catch (Exception e) {
            return "threw " + e.getClass().getSimpleName();
        }
    }
}
