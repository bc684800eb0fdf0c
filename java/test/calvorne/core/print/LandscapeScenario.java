/*
 * The program that the landscape tests run in a fresh JVM (DriverlessPrintTest):
 * the page setup dialog (which the test answers, choosing landscape), then the
 * whole-print plan fitted to the page the session then has, as one document.
 * One "key=value" line per result.
 */
package calvorne.core.print;

public final class LandscapeScenario {
    private LandscapeScenario() {
    }

    /** args: the document's name. */
    public static void main(String[] args) {
        Scenario.result("portrait", GtkDialogScenario.metrics());
        Scenario.result("setup", NativePrinterJob.pageSetupDialog());
        Scenario.result("metrics", GtkDialogScenario.metrics());
        int width = NativePrinterJob.getPageWidth();
        int height = NativePrinterJob.getPageHeight();
        Scenario.result("page", width + "x" + height);
        PrintPlan.print(args[0], width, height);
        Scenario.result("printed", "ok");
        System.exit(0);
    }
}
