/*
 * NativePrinterJob: the thirteen native methods of the tarnwick printing
 * library, through which the application picks a printer, learns the size of
 * its page and prints raster images on it.
 *
 * Their state lives in the library, once for the whole process (the printer
 * picked, the page metrics last read, the document, the page being drawn and
 * the image placed on it): hence static methods, on a class that is never instantiated. The
 * library runs one call at a time: a call from another thread waits until the
 * running one has returned (a dialog holds the others until it is closed).
 * Each call sees the session as the calls before it left it, so threads that
 * share a job must still agree on its order. No method throws an exception of
 * its own; every failure shows in the result.
 *
 * A print job goes:
 *
 *   getPageWidth() / getPageHeight()       - the printable area (also makes
 *                                            the default printer current)
 *   startDoc(name)
 *     startPage()
 *       prepareDrawing(srcW, srcH, x, y, w, h)   - once per image
 *       drawBytes(buffer, pitch, rows) ...       - the image's rows, top down
 *       ...further images...
 *     endPage()
 *     ...further pages...
 *   endDoc()
 */
package calvorne.core.print;

import java.lang.reflect.InvocationTargetException;
import java.nio.ByteBuffer;

/**
 * Native printing through the operating system's printers.
 *
 * <p>The printer is chosen on first use: any of {@link #getPageWidth()},
 * {@link #getPageHeight()}, {@link #getPageCrossFeedResolution()},
 * {@link #getPageFeedResolution()}, {@link #getPrinterName()} or
 * {@link #prepareDrawing} takes the system's default printer (asked for once
 * per process) unless a dialog has chosen one. {@link #startDoc},
 * {@link #endDoc}, {@link #startPage}, {@link #endPage} and
 * {@link #drawBytes} never choose a printer: call a getter or a dialog first.
 *
 * <p>Sizes and positions on the page are printer pixels (device units), the
 * units of {@link #getPageWidth()} and {@link #getPageHeight()}; the page's
 * printable area starts at (0, 0).
 *
 * <p>Image pixels are 3 bytes each, in the order <b>blue, green, red</b>
 * (the order of a 24-bit Windows bitmap), rows from the top of the image
 * downwards.
 *
 * <p>Calls from several threads are taken one after another, whole: a call
 * never sees another half done. A dialog that the user confirms while a
 * document is open replaces the printer, and the document is lost with the
 * old one: its open page, {@link #endPage()} and {@link #endDoc()} then
 * return false, and a new document must be started on the new printer.
 *
 * <p>What each method does in each state of the session. The states: <i>no
 * printer</i> (none asked for yet, or none to be had), <i>printer</i> (a
 * printer, no document), <i>document</i> (a document, no page), <i>page</i>
 * (a page with no image placed on it) and <i>image</i> (an image placed on
 * the page, taking its rows). The library does not enforce the order of the
 * calls beyond what the table says: a call out of order is passed to the
 * printer, which refuses it.
 *
 * <table>
 * <caption>Methods by state; a result in brackets leaves the state as it was</caption>
 * <tr><th>method</th><th>no printer</th><th>printer</th><th>document</th>
 *     <th>page</th><th>image</th></tr>
 * <tr><td>{@link #getPageWidth}, {@link #getPageHeight},
 *     {@link #getPageCrossFeedResolution}, {@link #getPageFeedResolution}</td>
 *     <td>takes the default printer: its value, or -1 without one</td>
 *     <td colspan="4">the value, as last read from the printer (read anew
 *     after a dialog)</td></tr>
 * <tr><td>{@link #getPrinterName}</td>
 *     <td>takes the default printer: its name, or null when none was ever
 *     chosen</td>
 *     <td colspan="4">the name</td></tr>
 * <tr><td>{@link #pageSetupDialog}, {@link #printDialog}</td>
 *     <td colspan="5">shows the dialog (on first use after asking for the
 *     default printer, and not at all when that fails: false). Confirmed: the
 *     choice replaces the printer, which ends the document, the page and the
 *     image (the image is released, and {@link #drawBytes} answers false);
 *     true when the new printer is ready (false with it after a dialog error,
 *     which the error box shows), else false in state no printer. Cancelled or
 *     failed: [false]</td></tr>
 * <tr><td>{@link #startDoc}</td>
 *     <td>[false]</td><td>true: document; false when the printer refuses</td>
 *     <td colspan="3">[false]: the printer has a document</td></tr>
 * <tr><td>{@link #startPage}</td>
 *     <td colspan="2">[false]</td><td>true: page; false when the printer
 *     refuses</td>
 *     <td colspan="2">[false]: the page and its image stay</td></tr>
 * <tr><td>{@link #prepareDrawing}</td>
 *     <td colspan="3">[0]: no page</td>
 *     <td colspan="2">1: image (an image placed before is released); 0 for a
 *     placement out of range or without memory: page</td></tr>
 * <tr><td>{@link #drawBytes}</td>
 *     <td colspan="4">[false]</td>
 *     <td>true when the rows lie within the buffer (they are scaled and
 *     printed); else, or once the printer stopped taking the document,
 *     [false]</td></tr>
 * <tr><td>{@link #endPage}</td>
 *     <td colspan="3">false (the page object, if any, is released)</td>
 *     <td colspan="2">true when the printer takes the page: document; false:
 *     the page is lost</td></tr>
 * <tr><td>{@link #endDoc}</td>
 *     <td colspan="2">false</td>
 *     <td colspan="3">true when the printer takes the document (a page still
 *     open is dropped): printer; false: the document is lost</td></tr>
 * </table>
 *
 * <p>A page that the printer refused still leaves its page object until the
 * next {@link #startPage} or {@link #endPage}: {@link #prepareDrawing} takes
 * the default printer and places an image on it, and {@link #drawBytes}
 * feeds it, as on a page.
 *
 * <p>{@link #drawBytes} reads the rows in place from the buffer's memory. A
 * buffer mapped from a file ({@link java.nio.MappedByteBuffer}) whose file is
 * truncated while it is being read makes the VM fail with SIGBUS (or its
 * platform's like) when the missing rows are reached: the library cannot tell
 * such memory from any other. Keep a mapped file whole while it is printed.
 */
public final class NativePrinterJob {
    static {
        loadLibrary();
    }

    /**
     * With the tarnwick natives jar on the class path its loader finds the library (an override,
     * java.library.path, else the jar's own copy); without it the library comes from
     * java.library.path alone. The jar is looked up by name so that this class needs it neither
     * to compile nor to run.
     */
    private static void loadLibrary() {
        Class<?> loader;
        try {
            loader = Class.forName("calvorne.tarnwick.natives.TarnwickNatives", true,
                    NativePrinterJob.class.getClassLoader());
        } catch (ClassNotFoundException e) {
            System.loadLibrary("tarnwick");
            return;
        }
        try {
            loader.getMethod("load").invoke(null);
        } catch (InvocationTargetException e) {
            if (e.getCause() instanceof Error) {
                throw (Error) e.getCause();
            }
            throw new UnsatisfiedLinkError("the tarnwick natives loader failed: " + e.getCause());
        } catch (ReflectiveOperationException e) {
            throw new UnsatisfiedLinkError("the tarnwick natives loader cannot be called: " + e);
        }
    }

    private NativePrinterJob() {
    }

    /**
     * Shows the print-setup dialog, in which the user chooses the printer and
     * its settings. The choice is kept for the rest of the process; confirmed
     * or not, the next metric getter asks the printer afresh.
     *
     * @return true when the user confirmed and the chosen printer is ready;
     *         false when there is no printer, the user cancelled, the dialog
     *         failed, or the printer could not be opened (the dialog error box
     *         is shown for a dialog error after confirmation)
     */
    public static native boolean pageSetupDialog();

    /**
     * Shows the print dialog with the pages 1 to {@code pageCount} offered,
     * in which the user chooses the printer and the page range.
     *
     * @param pageCount pages of the document; only its low 16 bits are used
     * @param range     receives the chosen first and last page in elements 0
     *                  and 1 (an array of at least two elements). It is
     *                  written after every call, but holds the user's choice
     *                  only when the result is true; after a cancel it holds
     *                  0, 0. A shorter array makes the call throw
     *                  {@link ArrayIndexOutOfBoundsException} on return; with
     *                  null nothing is written.
     * @return true when the user confirmed and the chosen printer is ready
     */
    public static native boolean printDialog(int pageCount, int[] range);

    /**
     * @return the width of the printable area in printer pixels, or -1 when
     *         there is no printer
     */
    public static native int getPageWidth();

    /**
     * @return the height of the printable area in printer pixels, or -1 when
     *         there is no printer
     */
    public static native int getPageHeight();

    /**
     * @return printer pixels per inch across the paper feed (along the page
     *         width), or -1 when there is no printer
     */
    public static native int getPageCrossFeedResolution();

    /**
     * @return printer pixels per inch along the paper feed (along the page
     *         height), or -1 when there is no printer
     */
    public static native int getPageFeedResolution();

    /**
     * @return the device name of the chosen printer, or null when no printer
     *         has been chosen (there is no default printer and no dialog has
     *         chosen one)
     */
    public static native String getPrinterName();

    /**
     * Starts a print document (one spooler job) on the chosen printer.
     *
     * @param docName the job's name as the spooler shows it; not null
     * @return true when the document was started; false when no printer has
     *         been made current yet (see the class comment), for a null name,
     *         or when the spooler refused the job
     */
    public static native boolean startDoc(String docName);

    /**
     * @return true when the printer accepted the end of the document; false
     *         when no document was open, or a dialog replaced the printer
     *         since it was started
     */
    public static native boolean endDoc();

    /**
     * Starts a page of the document. Images placed from now on go onto this
     * page. Call {@link #endPage()} afterwards even when this returns false:
     * the page's resources are released there. End a started page first:
     * while one is open this returns false and changes nothing, and the open
     * page, with its image, stays for {@link #endPage()}.
     *
     * @return true when the printer started the page; false when a page is
     *         already started, or the printer refused
     */
    public static native boolean startPage();

    /**
     * Ends the page and hands it to the printer. An image whose rows have not
     * all been given is lost.
     *
     * @return true when the printer accepted the page; false when it refused,
     *         no page was open, or a dialog replaced the printer since the
     *         page was started
     */
    public static native boolean endPage();

    /**
     * Places an image on the open page; its rows follow through
     * {@link #drawBytes}. The image is scaled to the rectangle, each axis on its
     * own: blended between neighbouring pixels where it grows, averaged over
     * the covered area where it shrinks. Enlargements by a whole factor are done by the
     * printer itself: with {@code m = width / srcWidth} (0 for a reduction),
     * the image is scaled to {@code width / m} x {@code height / m} and then
     * printed m times as large, so the printed size can be a few pixels short
     * of the rectangle. A call discards whatever an earlier image on the page
     * left unfinished.
     *
     * @param srcWidth  pixels in each image row, at least 1
     * @param srcHeight rows of the whole image, at least 1
     * @param left      left edge of the rectangle on the page, printer pixels
     * @param top       top edge of the rectangle on the page, printer pixels
     * @param width     width of the rectangle, at least 1
     * @param height    height of the rectangle; at least m (see above)
     * @return 1 when the image is ready for its rows; 0 when no page is open,
     *         an argument is out of range, or memory ran out
     */
    public static native int prepareDrawing(int srcWidth, int srcHeight, int left, int top,
                                            int width, int height);

    /**
     * Gives the next rows of the image placed by {@link #prepareDrawing}.
     * Call it as often as needed, in chunks of any size, until the row counts
     * add up to the image's height; the image reaches the page when its last
     * row has been given. One direct buffer can be reused for every chunk: it
     * is read during the call only.
     *
     * @param pixels         a <b>direct</b> buffer ({@link ByteBuffer#allocateDirect})
     *                       holding the chunk from its first byte, whatever
     *                       its position and limit: {@code rows} rows of 3
     *                       bytes a pixel, blue, green, red, the top row first
     * @param rowPitchPixels distance from one row to the next, in pixels
     *                       (rows lie {@code rowPitchPixels * 3} bytes apart);
     *                       at least the image's width
     * @param rows           rows in the chunk, 0 or more. Rows beyond the
     *                       image's height are ignored.
     * @return true when the chunk was taken (also for 0 rows); false, with
     *         nothing taken, when no image is ready on the open page, the
     *         buffer is null or not direct, {@code rows} is negative, the pitch
     *         is below the image's width, or the buffer's capacity is below
     *         {@code (rows - 1) * rowPitchPixels * 3 + width * 3} bytes (the
     *         last row needs no padding); false too once the printer has stopped
     *         taking the document (over CUPS: a wait on the server ran out or
     *         the connection broke), whose rows would print nowhere
     */
    public static native boolean drawBytes(ByteBuffer pixels, int rowPitchPixels, int rows);
}
