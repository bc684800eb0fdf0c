/*
 * What PrintImage learns about an image file before it prints it: the file a
 * name on the command line stands for, in any locale; whether a PNG or JPEG
 * file is whole (a file cut short or a damaged PNG chunk is found here, before
 * a page starts, without decoding a pixel); and a stream for ImageIO that
 * reads the file by its path as the system holds it.
 */
package calvorne.core.print;

import java.io.EOFException;
import java.io.IOException;
import java.io.InputStream;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.InvalidPathException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardOpenOption;
import java.util.ArrayList;
import java.util.List;
import java.util.zip.CRC32;
import javax.imageio.stream.ImageInputStreamImpl;

final class ImageFiles {
    private ImageFiles() {
    }

    /**
     * The file that {@code name} stands for. A name with letters that the locale's character set
     * cannot hold (a UTF-8 name under LANG=C) reaches the JVM with each such byte turned into
     * U+FFFD, and no path can be made of it; such a component is looked up among the names in
     * its folder, which read the same, and taken when exactly one does.
     */
    static Path resolve(String name) throws PrintImage.Unprintable {
        try {
            return Paths.get(name);
        } catch (InvalidPathException e) {
            // Component by component, below.
        }
        Path at = name.startsWith("/") ? Paths.get("/") : Paths.get("");
        for (String part : name.split("/")) {
            if (part.isEmpty()) {
                continue;
            }
            try {
                at = at.resolve(part);
                continue;
            } catch (InvalidPathException e) {
                // Looked up below.
            }
            List<Path> same = new ArrayList<>();
            try (DirectoryStream<Path> entries = Files.newDirectoryStream(at)) {
                for (Path entry : entries) {
                    if (entry.getFileName().toString().equals(part)) {
                        same.add(entry);
                    }
                }
            } catch (IOException e) {
                throw new PrintImage.Unprintable(name, "no such file" + localeHint());
            }
            if (same.isEmpty()) {
                throw new PrintImage.Unprintable(name, "no such file" + localeHint());
            }
            if (same.size() > 1) {
                throw new PrintImage.Unprintable(name, same.size() + " files in its folder have names that read "
                        + "the same in this locale" + localeHint());
            }
            at = same.get(0);
        }
        return at;
    }

    /** Whether the name holds letters that the JVM could not take from the command line. */
    static String localeHint() {
        return " (the name has letters that this locale's character set, "
                + System.getProperty("sun.jnu.encoding", "?") + ", cannot hold; they show as '?' or '\ufffd'."
                + " A UTF-8 locale, e.g. LC_ALL=C.UTF-8, takes every name)";
    }

    /**
     * Why a PNG or JPEG file is not whole, or null when it is (or is of another format): the file
     * ends before the image's end (a PNG without its IEND chunk, a JPEG without its end marker), or
     * a critical PNG chunk fails its CRC. Reads the file once, decodes nothing.
     */
    static String damage(Path file, String format) throws IOException {
        if (!format.equals("PNG") && !format.equals("JPEG")) {
            return null;
        }
        try (Bytes in = new Bytes(Files.newInputStream(file))) {
            return format.equals("PNG") ? pngDamage(in) : jpegDamage(in);
        }
    }

    private static String pngDamage(Bytes in) throws IOException {
        CRC32 crc = new CRC32();
        byte[] buffer = new byte[65536];
        try {
            in.skip(8); // the signature, which the reader has seen
        } catch (EOFException e) {
            return "the file ends inside its signature (truncated)";
        }
        while (true) {
            long offset = in.position;
            String type = "";
            try {
                long length = in.int32() & 0xFFFFFFFFL;
                byte[] typeBytes = new byte[4];
                in.readFully(typeBytes, 4);
                type = new String(typeBytes, StandardCharsets.ISO_8859_1);
                if (length > Integer.MAX_VALUE) {
                    return "its " + type + " chunk at byte " + offset + " claims " + length + " bytes (damaged)";
                }
                crc.reset();
                crc.update(typeBytes);
                for (long left = length; left > 0; ) {
                    int n = (int) Math.min(left, buffer.length);
                    in.readFully(buffer, n);
                    crc.update(buffer, 0, n);
                    left -= n;
                }
                int stored = in.int32();
                if (Character.isUpperCase(type.charAt(0)) && stored != (int) crc.getValue()) {
                    return "its " + type + " chunk at byte " + offset + " fails its CRC check (damaged)";
                }
                if (type.equals("IEND")) {
                    return null;
                }
            } catch (EOFException e) {
                return type.isEmpty() ? "the file ends at byte " + in.position + ", before its IEND chunk (truncated)"
                        : "the file ends inside its " + type + " chunk at byte " + offset + " (truncated)";
            }
        }
    }

    /**
     * Walks the JPEG's markers: segments are skipped by their length, entropy-coded data is read
     * up to the next marker (a 0xFF byte followed by one that is neither 0 nor a restart marker).
     */
    private static String jpegDamage(Bytes in) throws IOException {
        try {
            while (true) {
                if (in.read() != 0xFF) {
                    continue; // entropy-coded data, or stray bytes that the decoder warns about
                }
                int marker = in.read();
                while (marker == 0xFF) {
                    marker = in.read();
                }
                if (marker == 0x00 || marker == 0x01 || marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7)) {
                    continue; // no length: stuffing, TEM, SOI, restarts
                }
                if (marker == 0xD9) {
                    return null; // EOI
                }
                int length = in.read() << 8 | in.read();
                if (length < 2) {
                    return "a marker segment at byte " + (in.position - 4) + " has a length of " + length
                            + " (damaged)";
                }
                in.skip(length - 2);
            }
        } catch (EOFException e) {
            return "the JPEG data end at byte " + in.position + " before the image's end marker (truncated)";
        }
    }

    /** A file's bytes with their position; the end of the file is an EOFException. */
    private static final class Bytes implements AutoCloseable {
        private final InputStream in;
        private final byte[] buffer = new byte[65536];
        private int next;
        private int end;
        long position;

        Bytes(InputStream in) {
            this.in = in;
        }

        private void refill() throws IOException {
            if (next == end) {
                end = Math.max(0, in.read(buffer));
                next = 0;
                if (end == 0) {
                    throw new EOFException();
                }
            }
        }

        int read() throws IOException {
            refill();
            position++;
            return buffer[next++] & 0xFF;
        }

        int int32() throws IOException {
            return read() << 24 | read() << 16 | read() << 8 | read();
        }

        void readFully(byte[] into, int length) throws IOException {
            for (int done = 0; done < length; ) {
                refill();
                int n = Math.min(length - done, end - next);
                System.arraycopy(buffer, next, into, done, n);
                next += n;
                position += n;
                done += n;
            }
        }

        void skip(long count) throws IOException {
            while (count > 0) {
                refill();
                int n = (int) Math.min(count, end - next);
                next += n;
                position += n;
                count -= n;
            }
        }

        @Override
        public void close() throws IOException {
            in.close();
        }
    }

    /**
     * An ImageIO stream over a file opened by its path: a path from a folder's listing keeps its
     * name's bytes, which a java.io.File of the same name would not in every locale.
     */
    static final class PathImageInputStream extends ImageInputStreamImpl {
        private final FileChannel channel;
        private final ByteBuffer buffer = ByteBuffer.allocate(65536);
        private long bufferStart;

        PathImageInputStream(Path file) throws IOException {
            channel = FileChannel.open(file, StandardOpenOption.READ);
            buffer.limit(0);
        }

        /** Makes the buffer hold the byte at streamPos; false at the end of the file. */
        private boolean fill() throws IOException {
            if (streamPos >= bufferStart && streamPos < bufferStart + buffer.limit()) {
                buffer.position((int) (streamPos - bufferStart));
                return true;
            }
            buffer.clear();
            bufferStart = streamPos;
            int n = 0;
            while (n == 0) {
                n = channel.read(buffer, streamPos);
            }
            buffer.flip();
            return n > 0;
        }

        @Override
        public int read() throws IOException {
            checkClosed();
            bitOffset = 0;
            if (!fill()) {
                return -1;
            }
            streamPos++;
            return buffer.get() & 0xFF;
        }

        @Override
        public int read(byte[] b, int off, int len) throws IOException {
            checkClosed();
            bitOffset = 0;
            if (len == 0) {
                return 0;
            }
            if (!fill()) {
                return -1;
            }
            int n = Math.min(len, buffer.remaining());
            buffer.get(b, off, n);
            streamPos += n;
            return n;
        }

        @Override
        public long length() {
            try {
                return channel.size();
            } catch (IOException e) {
                return -1;
            }
        }

        @Override
        public void close() throws IOException {
            super.close();
            channel.close();
        }
    }
}
