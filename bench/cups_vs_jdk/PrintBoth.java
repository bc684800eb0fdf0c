/*
 * One print of a benchmark picture (BenchImages) on the default printer,
 * fitted to its printable area, either through the library (ours: startDoc to
 * endDoc, rows fed in chunks of 64 from one direct buffer) or through the
 * JDK's own PrinterJob (jdk: a BufferedImage drawn into the printable area of
 * the queue's A4 paper, spooled by the JDK through lpr).
 * usage: PrintBoth ours|jdk photo|chart DOC-NAME
 * Prints one line: start (epoch ms when the print call began), ms (until it
 * returned), peakKB (VmHWM after the print), dpi, and rect (the picture's
 * place on the paper in device pixels at dpi: x,y,width,height).
 */
import calvorne.core.print.NativePrinterJob;
import java.awt.Graphics2D;
import java.awt.image.BufferedImage;
import java.awt.image.DataBufferByte;
import java.awt.print.PageFormat;
import java.awt.print.Printable;
import java.awt.print.PrinterJob;
import java.nio.ByteBuffer;
import java.nio.file.Files;
import java.nio.file.Path;
import javax.print.PrintService;
import javax.print.attribute.HashPrintRequestAttributeSet;
import javax.print.attribute.PrintRequestAttributeSet;
import javax.print.attribute.standard.JobName;
import javax.print.attribute.standard.MediaPrintableArea;
import javax.print.attribute.standard.MediaSizeName;
import javax.print.attribute.standard.OrientationRequested;

public final class PrintBoth {
    private static final int CHUNK = 64;

    public static void main(String[] args) throws Exception {
        String who = args[0];
        String docName = args[2];
        // Each side holds the picture once: ours as the bytes it feeds, the JDK's as
        // its BufferedImage's own raster.
        if (who.equals("ours")) {
            ours(BenchImages.make(args[1]), docName);
        } else {
            jdk(args[1], docName);
        }
    }

    private static void ours(byte[] bgr, String docName) throws Exception {
        int w = BenchImages.WIDTH;
        int h = BenchImages.HEIGHT;
        int pageWidth = NativePrinterJob.getPageWidth();
        int pageHeight = NativePrinterJob.getPageHeight();
        int dpi = NativePrinterJob.getPageCrossFeedResolution();
        double scale = Math.min((double) pageWidth / w, (double) pageHeight / h);
        int width = (int) Math.floor(w * scale);
        int height = (int) Math.floor(h * scale);
        int x = (pageWidth - width) / 2;
        int y = (pageHeight - height) / 2;
        long startEpoch = System.currentTimeMillis();
        long start = System.nanoTime();
        check(NativePrinterJob.startDoc(docName), "startDoc");
        check(NativePrinterJob.startPage(), "startPage");
        check(NativePrinterJob.prepareDrawing(w, h, x, y, width, height) == 1, "prepareDrawing");
        ByteBuffer buffer = ByteBuffer.allocateDirect(CHUNK * w * 3);
        for (int row = 0; row < h; row += CHUNK) {
            int rows = Math.min(CHUNK, h - row);
            buffer.clear();
            buffer.put(bgr, row * w * 3, rows * w * 3);
            check(NativePrinterJob.drawBytes(buffer, w, rows), "drawBytes");
        }
        check(NativePrinterJob.endPage(), "endPage");
        check(NativePrinterJob.endDoc(), "endDoc");
        long millis = (System.nanoTime() - start) / 1_000_000;
        // The bench queues have no margins: the printable area is the paper.
        report(startEpoch, millis, dpi, x, y, width, height);
    }

    private static void jdk(String kind, String docName) throws Exception {
        BufferedImage image = new BufferedImage(BenchImages.WIDTH, BenchImages.HEIGHT, BufferedImage.TYPE_3BYTE_BGR);
        BenchImages.fill(kind, ((DataBufferByte) image.getRaster().getDataBuffer()).getData());
        PrinterJob job = PrinterJob.getPrinterJob();
        PrintService service = job.getPrintService();
        check(service != null, "a print service");
        PrintRequestAttributeSet attributes = new HashPrintRequestAttributeSet();
        attributes.add(MediaSizeName.ISO_A4);
        attributes.add(OrientationRequested.PORTRAIT);
        attributes.add(new JobName(docName, null));
        // The queue's own printable area of its A4 paper.
        Object areas = service.getSupportedAttributeValues(MediaPrintableArea.class, null, attributes);
        if (areas instanceof MediaPrintableArea[] list && list.length > 0) {
            attributes.add(list[0]);
        }
        PageFormat format = job.getPageFormat(attributes);
        double[] placed = new double[4];
        job.setPrintable((graphics, pageFormat, page) -> {
            if (page > 0) {
                return Printable.NO_SUCH_PAGE;
            }
            double iw = pageFormat.getImageableWidth();
            double ih = pageFormat.getImageableHeight();
            double scale = Math.min(iw / image.getWidth(), ih / image.getHeight());
            double dw = image.getWidth() * scale;
            double dh = image.getHeight() * scale;
            double dx = pageFormat.getImageableX() + (iw - dw) / 2;
            double dy = pageFormat.getImageableY() + (ih - dh) / 2;
            placed[0] = dx;
            placed[1] = dy;
            placed[2] = dw;
            placed[3] = dh;
            Graphics2D g = (Graphics2D) graphics;
            g.translate(dx, dy);
            g.scale(scale, scale);
            g.drawImage(image, 0, 0, null);
            return Printable.PAGE_EXISTS;
        }, format);
        job.setJobName(docName);
        long startEpoch = System.currentTimeMillis();
        long start = System.nanoTime();
        job.print(attributes);
        long millis = (System.nanoTime() - start) / 1_000_000;
        int dpi = Integer.parseInt(System.getProperty("bench.dpi", "300"));
        double k = dpi / 72.0;
        report(startEpoch, millis, dpi, (int) Math.round(placed[0] * k), (int) Math.round(placed[1] * k),
                (int) Math.round(placed[2] * k), (int) Math.round(placed[3] * k));
    }

    private static void report(long startEpoch, long millis, int dpi, int x, int y, int w, int h) throws Exception {
        System.out.println("start=" + startEpoch + " ms=" + millis + " peakKB=" + peakKilobytes() + " dpi=" + dpi
                + " rect=" + x + "," + y + "," + w + "," + h);
    }

    private static long peakKilobytes() throws Exception {
        for (String line : Files.readAllLines(Path.of("/proc/self/status"))) {
            if (line.startsWith("VmHWM:")) {
                return Long.parseLong(line.replaceAll("[^0-9]", ""));
            }
        }
        return -1;
    }

    private static void check(boolean ok, String what) {
        if (!ok) {
            throw new IllegalStateException(what + " failed");
        }
    }
}
