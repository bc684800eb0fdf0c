/*
 * The programs that the tests run in fresh JVMs (see Child): each makes its
 * calls on a freshly loaded library and prints one "key=value" line per result.
 * The asserting happens in the test that started it.
 */
package calvorne.core.print;

public final class Scenario {
    /**
     * A document name of 300 characters, 590 octets of UTF-8: 10 of ASCII, then two-octet
     * letters, so that IPP's 255 octets end inside one. Made here, since the bytes of an
     * argument depend on the child's locale.
     */
    static final String LONG_NAME = "twk-long-x" + "\u00e9".repeat(290);

    private Scenario() {
    }

    public static void main(String[] args) {
        try {
            switch (args.length >= 1 ? args[0] : "") {
                case "getters-first":
                    gettersFirst();
                    break;
                case "name-first":
                    result("name", quoted(NativePrinterJob.getPrinterName()));
                    result("width", NativePrinterJob.getPageWidth());
                    result("pageSetupDialog", NativePrinterJob.pageSetupDialog());
                    result("width.afterDialog", NativePrinterJob.getPageWidth());
                    break;
                case "startdoc-first":
                    result("startDoc", NativePrinterJob.startDoc("too early"));
                    result("width", NativePrinterJob.getPageWidth());
                    result("startDoc.afterGetter", NativePrinterJob.startDoc("in time"));
                    result("endDoc", NativePrinterJob.endDoc());
                    break;
                case "whole-print":
                    PrintPlan.print();
                    result("printed", "ok");
                    break;
                case "sweep":
                    BadInputSweep.run(System.out, args.length > 1 ? Integer.parseInt(args[1]) : PrintPlan.PAGE_WIDTH);
                    break;
                case "metrics":
                    metrics();
                    break;
                case "plan":
                    plan(args);
                    break;
                case "one-page":
                    onePage(args[1]);
                    break;
                case "one-page-long-name":
                    onePage(LONG_NAME);
                    break;
                case "dialogs":
                    dialogs(args);
                    break;
                default:
                    System.err.println("usage: Scenario getters-first|name-first|startdoc-first|whole-print|sweep [width]|metrics|plan <doc>|one-page <doc>|dialogs <print:N|setup>...");
                    System.exit(2);
            }
        } catch (RuntimeException | Error e) {
            e.printStackTrace();
            result("error", e);
            System.exit(1);
        }
    }

    /** The printer's name and the four metrics, as the library reports them. */
    private static void metrics() {
        result("name", quoted(NativePrinterJob.getPrinterName()));
        result("metrics", NativePrinterJob.getPageWidth() + "," + NativePrinterJob.getPageHeight() + ","
                + NativePrinterJob.getPageCrossFeedResolution() + "," + NativePrinterJob.getPageFeedResolution());
    }

    /**
     * "plan &lt;docName&gt;": the whole-print plan fitted to the printer's page, as one
     * document; prints the page size it used, then "printed=ok".
     */
    private static void plan(String[] args) {
        int width = NativePrinterJob.getPageWidth();
        int height = NativePrinterJob.getPageHeight();
        result("page", width + "x" + height);
        PrintPlan.print(args[1], width, height);
        result("printed", "ok");
    }

    /** A document of one page with one small image, each call's result. */
    private static void onePage(String docName) {
        result("width", NativePrinterJob.getPageWidth());  // the printer, as an application gets it first
        result("startDoc", NativePrinterJob.startDoc(docName));
        result("startPage", NativePrinterJob.startPage());
        result("prepareDrawing", NativePrinterJob.prepareDrawing(2, 2, 10, 10, 4, 4));
        java.nio.ByteBuffer pixels = java.nio.ByteBuffer.allocateDirect(12);
        result("drawBytes", NativePrinterJob.drawBytes(pixels, 2, 2));
        result("endPage", NativePrinterJob.endPage());
        result("endDoc", NativePrinterJob.endDoc());
    }

    /** The four getters twice, then startDoc and the name: all a first use can ask. */
    private static void gettersFirst() {
        for (int round = 1; round <= 2; round++) {
            result("getters." + round, NativePrinterJob.getPageWidth() + "," + NativePrinterJob.getPageHeight() + ","
                    + NativePrinterJob.getPageCrossFeedResolution() + "," + NativePrinterJob.getPageFeedResolution());
        }
        result("startDoc", NativePrinterJob.startDoc("no printer"));
        result("name", quoted(NativePrinterJob.getPrinterName()));
    }

    /**
     * One dialog per argument, "print:&lt;pageCount&gt;" or "setup", each followed by
     * the printer that the session then holds. The range starts at -7, -7 so that
     * an unwritten range shows.
     */
    private static void dialogs(String[] args) {
        for (int i = 1; i < args.length; i++) {
            String step = String.valueOf(i);
            if (args[i].startsWith("print:")) {
                int[] range = {-7, -7};
                result(step + ".result", NativePrinterJob.printDialog(Integer.parseInt(args[i].substring(6)), range));
                result(step + ".range", range[0] + "," + range[1]);
            } else {
                result(step + ".result", NativePrinterJob.pageSetupDialog());
                result(step + ".range", "-");
            }
            result(step + ".name", quoted(NativePrinterJob.getPrinterName()));
            result(step + ".width", NativePrinterJob.getPageWidth());
        }
    }

    static String quoted(String s) {
        return s == null ? "null" : "\"" + s + "\"";
    }

    static void result(String key, Object value) {
        System.out.println(key + "=" + value);
        System.out.flush();
    }
}
