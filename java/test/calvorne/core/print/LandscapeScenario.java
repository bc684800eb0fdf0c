/*
 * What the landscape tests run in a fresh JVM (DriverlessPrintTest, through
 * CupsPrintTest.Outside "landscape"): the page setup dialog (which the test
 * answers, choosing landscape), then the whole-print plan fitted to the page
 * the session then has, as one document. One "key=value" line per result.
 */
package calvorne.core.print;

public final class LandscapeScenario {
    private LandscapeScenario() {
    }

    /** The dialog, then the print of the document of that name. */
    static void print(String docName) {
        Scenario.result("portrait", GtkDialogScenario.metrics());
        Scenario.result("setup", NativePrinterJob.pageSetupDialog());
        Scenario.result("metrics", GtkDialogScenario.metrics());
        int width = NativePrinterJob.getPageWidth();
        int height = NativePrinterJob.getPageHeight();
        Scenario.result("page", width + "x" + height);
        PrintPlan.print(docName, width, height);
        Scenario.result("printed", "ok");
    }
}
