/*
 * The loader of the tarnwick natives jar: finds the native library for this
 * JVM's platform, or unpacks the copy that the jar carries, and loads it.
 *
 * Order: the tarnwick.library property (a folder or a file), then every folder
 * of java.library.path, then the jar's own copy, unpacked into a per-user,
 * per-version cache folder. The unpacked file is written under a temporary
 * name and renamed into place, so that a JVM never opens a file that another
 * one is still writing; its SHA-256 is checked against the jar's before every
 * load, and it is loaded only from folders that no other user can write to.
 * The unpacked file and its folder are read-only for everyone, its owner too:
 * a write into a library that JVMs have mapped would crash them, where a
 * read-only file refuses it. A copy is replaced only by a new file renamed
 * over it, the folder opened for its owner just for that.
 */
package calvorne.tarnwick.natives;

import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.channels.FileChannel;
import java.nio.file.AccessDeniedException;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.FileSystemException;
import java.nio.file.FileSystems;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.NoSuchFileException;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.nio.file.StandardCopyOption;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.FileAttribute;
import java.nio.file.attribute.PosixFileAttributeView;
import java.nio.file.attribute.PosixFileAttributes;
import java.nio.file.attribute.PosixFilePermission;
import java.nio.file.attribute.PosixFilePermissions;
import java.nio.file.attribute.UserPrincipal;
import java.security.MessageDigest;
import java.security.NoSuchAlgorithmException;
import java.util.ArrayList;
import java.util.List;
import java.util.Locale;
import java.util.Properties;
import java.util.Set;

/**
 * Loads the tarnwick native library for the running JVM.
 *
 * <p>An application calls {@link #load()} once before its first native call (or lets its
 * {@code NativePrinterJob} call it); later calls return at once. The library is looked for in
 * this order:
 *
 * <ol>
 *   <li>the system property {@value #LIBRARY_PROPERTY}: a file, or a folder that holds the
 *       platform's file name ({@code tarnwick.dll}, {@code libtarnwick.so}). When it is set,
 *       nothing else is tried;
 *   <li>each folder of {@code java.library.path}, as {@code System.loadLibrary} would;
 *   <li>the copy in this jar for {@code os.name} and {@code os.arch} ({@link #resourceFor}),
 *       unpacked into {@code <cache>/<version>/<platform>/}, where the cache is the system
 *       property {@value #CACHE_PROPERTY} or else the user's cache folder
 *       ({@code %LOCALAPPDATA%\tarnwick} on Windows, {@code $XDG_CACHE_HOME/tarnwick} or
 *       {@code ~/.cache/tarnwick} elsewhere). A home counts only when it is an absolute path
 *       ({@code user.home}, else {@code HOME}); with none, nothing is unpacked and the error says
 *       which property or variable to set. Each folder from the cache folder down is checked
 *       before anything is created in it.
 * </ol>
 *
 * <p>The library binds to the native methods of classes of the class loader that loaded this
 * class: keep this jar and the classes that declare the native methods on the same class path.
 */
public final class TarnwickNatives {
    /** System property naming the library file, or the folder that holds it. */
    public static final String LIBRARY_PROPERTY = "tarnwick.library";

    /** System property naming the folder in which the jar's copies are unpacked. */
    public static final String CACHE_PROPERTY = "tarnwick.cache";

    private static final String LIBRARY = "tarnwick";
    private static final String DESCRIPTION = "natives/tarnwick.properties";
    private static final Set<PosixFilePermission> OWNER_ONLY = PosixFilePermissions.fromString("rwx------");
    /** The unpacked file and its folder: nobody writes into them in place. */
    private static final Set<PosixFilePermission> READ_ONLY = PosixFilePermissions.fromString("r-x------");
    /** Tries of an operation in the library's folder, which another JVM may close again meanwhile. */
    private static final int OPEN_FOLDER_TRIES = 5;

    private static String loadedFrom;

    private TarnwickNatives() {
    }

    /**
     * Loads the library unless this class has loaded it already.
     *
     * @return the path of the file that was loaded
     * @throws UnsatisfiedLinkError when no library fits; its message names the platform seen,
     *         the resource looked for and every path tried, each with the reason it failed
     */
    public static synchronized String load() {
        if (loadedFrom == null) {
            loadedFrom = find(System.getProperty("os.name", ""), System.getProperty("os.arch", ""));
        }
        return loadedFrom;
    }

    /**
     * The platform folder of this jar for the values of {@code os.name} and {@code os.arch}:
     * {@code windows-x86-64}, {@code windows-x86}, {@code linux-x86-64}, and for other systems
     * a name made the same way, which this jar has no folder for.
     *
     * @param osName the value of {@code os.name}
     * @param osArch the value of {@code os.arch}
     * @return the platform's folder name
     */
    public static String platformFor(String osName, String osArch) {
        return osFamily(osName) + "-" + archName(osArch);
    }

    /**
     * The resource of this jar that holds the library for {@code os.name} and {@code os.arch},
     * for example {@code natives/windows-x86/tarnwick.dll} for a 32-bit Windows JVM.
     *
     * @param osName the value of {@code os.name}
     * @param osArch the value of {@code os.arch}
     * @return the resource name, without a leading slash
     */
    public static String resourceFor(String osName, String osArch) {
        return "natives/" + platformFor(osName, osArch) + "/" + fileNameFor(osName);
    }

    private static String osFamily(String osName) {
        String name = osName.toLowerCase(Locale.ROOT);
        if (name.startsWith("windows")) {
            return "windows";
        }
        if (name.startsWith("mac") || name.startsWith("darwin")) {
            return "macos";
        }
        return name.replaceAll("[^a-z0-9]+", "");
    }

    private static String archName(String osArch) {
        String arch = osArch.toLowerCase(Locale.ROOT);
        switch (arch) {
            case "amd64":
            case "x86_64":
            case "x86-64":
            case "x64":
                return "x86-64";
            case "x86":
            case "i386":
            case "i486":
            case "i586":
            case "i686":
                return "x86";
            case "arm64":
                return "aarch64";
            default:
                return arch.replaceAll("[^a-z0-9_]+", "");
        }
    }

    private static String fileNameFor(String osName) {
        String family = osFamily(osName);
        if (family.equals("windows")) {
            return LIBRARY + ".dll";
        }
        return "lib" + LIBRARY + (family.equals("macos") ? ".dylib" : ".so");
    }

    /** Looks for the library as {@link #load()} does, for the platform given; package-private for the tests. */
    static String find(String osName, String osArch) {
        String platform = platformFor(osName, osArch);
        String fileName = fileNameFor(osName);
        List<String> tried = new ArrayList<>();

        String override = System.getProperty(LIBRARY_PROPERTY);
        if (override != null && !override.isEmpty()) {
            Path path = Paths.get(override).toAbsolutePath();
            Path file = Files.isDirectory(path) ? path.resolve(fileName) : path;
            // A named library that does not load is the caller's mistake: loading another copy
            // instead would hide it.
            if (tryLoad(file, LIBRARY_PROPERTY, tried)) {
                return file.toString();
            }
            throw failure(osName, osArch, platform, null, tried);
        }

        String libraryPath = System.getProperty("java.library.path", "");
        for (String folder : libraryPath.split(java.util.regex.Pattern.quote(java.io.File.pathSeparator))) {
            if (folder.isEmpty()) {
                continue;
            }
            Path file = Paths.get(folder).toAbsolutePath().resolve(fileName);
            if (!Files.exists(file)) {
                tried.add(file + " (java.library.path): not there");
            } else if (tryLoad(file, "java.library.path", tried)) {
                return file.toString();
            }
        }

        String resource = resourceFor(osName, osArch);
        Path unpacked = unpack(resource, platform, fileName, tried);
        if (unpacked != null && tryLoad(unpacked, "unpacked from the jar", tried)) {
            return unpacked.toString();
        }
        throw failure(osName, osArch, platform, resource, tried);
    }

    private static boolean tryLoad(Path file, String source, List<String> tried) {
        try {
            System.load(file.toString());
            return true;
        } catch (UnsatisfiedLinkError e) {
            tried.add(file + " (" + source + "): " + e.getMessage());
            return false;
        }
    }

    private static UnsatisfiedLinkError failure(String osName, String osArch, String platform,
                                                String resource, List<String> tried) {
        StringBuilder message = new StringBuilder();
        message.append("tarnwick: no native library could be loaded for ").append(platform)
                .append(" (os.name=").append(osName).append(", os.arch=").append(osArch).append(')');
        if (resource != null) {
            message.append("; looked for the jar's resource ").append(resource);
        }
        message.append("; tried:");
        for (String attempt : tried) {
            message.append("\n  ").append(attempt);
        }
        message.append("\nName the library with -D").append(LIBRARY_PROPERTY)
                .append("=<file or folder>, or put its folder on java.library.path.");
        return new UnsatisfiedLinkError(message.toString());
    }

    /** Unpacks the jar's copy, or finds it unpacked already; null (with the reason) if it cannot. */
    private static Path unpack(String resource, String platform, String fileName, List<String> tried) {
        byte[] content;
        Properties description = new Properties();
        try (InputStream in = TarnwickNatives.class.getResourceAsStream("/" + resource);
             InputStream about = TarnwickNatives.class.getResourceAsStream("/" + DESCRIPTION)) {
            if (in == null) {
                tried.add(resource + " (jar): not in this jar" + carried(about));
                return null;
            }
            content = in.readAllBytes();
            if (about != null) {
                description.load(about);
            }
        } catch (IOException e) {
            tried.add(resource + " (jar): cannot be read: " + e.getMessage());
            return null;
        }
        String hash = sha256(content);
        String expected = description.getProperty(platform + ".sha256");
        if (expected != null && !expected.equalsIgnoreCase(hash)) {
            tried.add(resource + " (jar): damaged, SHA-256 " + hash + " where the jar names " + expected);
            return null;
        }
        String version = description.getProperty("version", "unversioned");

        Path cache;
        try {
            cache = cacheFolder();
        } catch (IOException e) {
            tried.add(resource + ": " + e.getMessage());
            return null;
        }
        Path folder = cache.resolve(version).resolve(platform);
        Path target = folder.resolve(fileName);
        try {
            UserPrincipal me = currentUser();
            makePrivateFolders(cache, folder, me);
            if (isPrivateCopy(target, hash, me)) {
                seal(folder, target);
                return target;
            }
            IOException failed = null;
            try {
                replace(folder, fileName, target, content);
            } catch (IOException e) {
                failed = e;
            } finally {
                seal(folder, null);
            }
            // Another JVM may have renamed its own copy into place since; it must pass the same test.
            if (isPrivateCopy(target, hash, me)) {
                seal(folder, target);
                return target;
            }
            if (failed != null) {
                throw failed;
            }
            tried.add(target + " (cache): its content or owner changed while it was unpacked");
        } catch (IOException | SecurityException e) {
            tried.add(target + " (cache): " + (e.getMessage() == null ? e.toString() : e.getMessage())
                    + "; another cache folder can be named with -D" + CACHE_PROPERTY + "=<folder>");
        }
        return null;
    }

    /**
     * Writes the library into a new file of the folder and renames it over {@code target}; the
     * new file is read-only before it gets the name. A temporary file is never left behind.
     */
    private static void replace(Path folder, String fileName, Path target, byte[] content) throws IOException {
        Path temporary;
        try {
            temporary = inOpenFolder(folder,
                    () -> Files.createTempFile(folder, "." + fileName + ".", ".part", privateFile()));
        } catch (IOException e) {
            throw new IOException("cannot create a file in " + folder + ": " + reason(e), e);
        }
        try {
            try (FileChannel channel = FileChannel.open(temporary, StandardOpenOption.WRITE);
                 OutputStream out = java.nio.channels.Channels.newOutputStream(channel)) {
                out.write(content);
                out.flush();
                channel.force(true);
            } catch (IOException e) {
                throw new IOException("cannot write the " + content.length + " bytes of the library into "
                        + folder + ": " + reason(e), e);
            }
            if (posix()) {
                Files.setPosixFilePermissions(temporary, READ_ONLY);
            }
            inOpenFolder(folder, () -> {
                moveIntoPlace(temporary, target);
                return null;
            });
        } finally {
            inOpenFolder(folder, () -> Files.deleteIfExists(temporary));
        }
    }

    /**
     * The library's folder, and the copy in it when given, made read-only for everyone. A copy
     * that passed its check loads all the same where its mode cannot be changed (a read-only
     * file system, say).
     */
    private static void seal(Path folder, Path copy) {
        if (!posix()) {
            return;
        }
        try {
            if (copy != null && !Files.getPosixFilePermissions(copy, LinkOption.NOFOLLOW_LINKS).equals(READ_ONLY)) {
                Files.setPosixFilePermissions(copy, READ_ONLY);
            }
            if (!Files.getPosixFilePermissions(folder, LinkOption.NOFOLLOW_LINKS).equals(READ_ONLY)) {
                Files.setPosixFilePermissions(folder, READ_ONLY);
            }
        } catch (IOException e) {
            // left as it is
        }
    }

    private interface FolderAction<T> {
        T run() throws IOException;
    }

    /**
     * Runs {@code action} in the library's folder opened for its owner. Another JVM that is done
     * with the folder may close it again at any moment: an action refused then is tried again.
     */
    private static <T> T inOpenFolder(Path folder, FolderAction<T> action) throws IOException {
        for (int attempt = 1; ; attempt++) {
            if (posix()) {
                Files.setPosixFilePermissions(folder, OWNER_ONLY);
            }
            try {
                return action.run();
            } catch (AccessDeniedException e) {
                if (!posix() || attempt == OPEN_FOLDER_TRIES) {
                    throw e;
                }
            }
        }
    }

    /**
     * Why an operation on a file failed, in words: the system's reason (permission denied, no
     * space left on device, read-only file system, ...), which a FileSystemException keeps apart
     * from the file's name.
     */
    private static String reason(IOException e) {
        if (e instanceof AccessDeniedException) {
            return "permission denied" + (((FileSystemException) e).getFile() == null ? ""
                    : " (" + ((FileSystemException) e).getFile() + ")");
        }
        if (e instanceof NoSuchFileException) {
            return "no such file or folder: " + ((FileSystemException) e).getFile();
        }
        if (e instanceof FileSystemException && ((FileSystemException) e).getReason() != null) {
            FileSystemException f = (FileSystemException) e;
            return f.getReason() + (f.getFile() == null ? "" : " (" + f.getFile() + ")");
        }
        return e.getMessage() == null ? e.getClass().getSimpleName() : e.getMessage();
    }

    private static String carried(InputStream about) throws IOException {
        if (about == null) {
            return "";
        }
        Properties description = new Properties();
        description.load(about);
        return " (it carries " + description.getProperty("platforms", "none") + ")";
    }

    private static void moveIntoPlace(Path temporary, Path target) throws IOException {
        try {
            Files.move(temporary, target, StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
        } catch (AtomicMoveNotSupportedException e) {
            throw new IOException("cannot rename " + temporary + " atomically to " + target, e);
        } catch (IOException e) {
            // On Windows a DLL that another JVM has loaded cannot be replaced; that copy is fine
            // when it passes the check that follows.
            if (posix() || !Files.isRegularFile(target, LinkOption.NOFOLLOW_LINKS)) {
                throw e;
            }
        }
    }

    /**
     * The cache folder: the property, else the user's cache folder. A home folder counts only
     * when it is an absolute path: a JVM whose user has no entry in the user database and no
     * HOME has user.home "?", and a cache under it would be written into the current folder.
     */
    private static Path cacheFolder() throws IOException {
        String configured = System.getProperty(CACHE_PROPERTY);
        if (configured != null && !configured.isEmpty()) {
            return Paths.get(configured).toAbsolutePath();
        }
        String userHome = System.getProperty("user.home");
        String home = absolute(userHome) ? userHome : absolute(System.getenv("HOME")) ? System.getenv("HOME") : null;
        String tried;
        if (osFamily(System.getProperty("os.name", "")).equals("windows")) {
            String local = System.getenv("LOCALAPPDATA");
            if (local != null && !local.isEmpty()) {
                return Paths.get(local, LIBRARY);
            }
            if (home != null) {
                return Paths.get(home, "AppData", "Local", LIBRARY);
            }
            tried = "LOCALAPPDATA is not set";
        } else {
            String xdg = System.getenv("XDG_CACHE_HOME");
            if (absolute(xdg)) {
                return Paths.get(xdg, LIBRARY);
            }
            if (home != null) {
                return Paths.get(home, ".cache", LIBRARY);
            }
            tried = xdg == null || xdg.isEmpty() ? "XDG_CACHE_HOME is not set"
                    : "XDG_CACHE_HOME is not an absolute path (" + xdg + ")";
        }
        String homeVariable = System.getenv("HOME");
        throw new IOException("no cache folder to unpack into: this user has no home folder (user.home is "
                + (userHome == null ? "not set" : "\"" + userHome + "\"") + ", HOME is "
                + (homeVariable == null || homeVariable.isEmpty() ? "not set"
                        : "not an absolute path (" + homeVariable + ")")
                + ") and " + tried + "; set -D" + CACHE_PROPERTY + "=<folder>, "
                + (tried.startsWith("LOCALAPPDATA") ? "LOCALAPPDATA" : "XDG_CACHE_HOME") + " or HOME");
    }

    private static boolean absolute(String path) {
        if (path == null || path.isEmpty()) {
            return false;
        }
        try {
            return Paths.get(path).isAbsolute();
        } catch (java.nio.file.InvalidPathException e) {
            return false;
        }
    }

    private static boolean posix() {
        return FileSystems.getDefault().supportedFileAttributeViews().contains("posix");
    }

    private static FileAttribute<?>[] privateFile() {
        return posix() ? new FileAttribute<?>[] {PosixFilePermissions.asFileAttribute(OWNER_ONLY)}
                       : new FileAttribute<?>[0];
    }

    /**
     * Makes {@code folder} and the folders between it and {@code cache}, checking each one
     * before anything is created in it: from the cache folder down, each that is there must be
     * a folder (not a link) of this user's that nobody else may write to; each that is missing
     * is created for its owner only, and checked in turn. The folders above the cache folder
     * that are missing are created for their owner only too.
     */
    private static void makePrivateFolders(Path cache, Path folder, UserPrincipal me) throws IOException {
        Path parent = cache.getParent();
        if (parent != null && !Files.isDirectory(parent)) {
            try {
                createFolders(parent);
            } catch (IOException e) {
                throw new IOException("cannot create the folder " + parent + ": " + reason(e), e);
            }
        }
        List<Path> chain = new ArrayList<>();
        for (Path p = folder; p != null && p.startsWith(cache); p = p.getParent()) {
            chain.add(0, p);
        }
        for (Path p : chain) {
            if (!Files.exists(p, LinkOption.NOFOLLOW_LINKS)) {
                try {
                    if (posix()) {
                        Files.createDirectory(p, PosixFilePermissions.asFileAttribute(OWNER_ONLY));
                    } else {
                        Files.createDirectory(p);
                    }
                } catch (java.nio.file.FileAlreadyExistsException e) {
                    // Another JVM made it in the meantime: it is checked as any other.
                } catch (IOException e) {
                    throw new IOException("cannot create the folder " + p + ": " + reason(e), e);
                }
            }
            String problem = notPrivate(p, me, true);
            if (problem != null) {
                throw new IOException("refused: the folder " + p + " " + problem);
            }
        }
    }

    private static void createFolders(Path folder) throws IOException {
        if (posix()) {
            Files.createDirectories(folder, PosixFilePermissions.asFileAttribute(OWNER_ONLY));
        } else {
            Files.createDirectories(folder);
        }
    }

    /** Whether {@code file} is a regular file of this user's, writable by nobody else, with the hash. */
    private static boolean isPrivateCopy(Path file, String hash, UserPrincipal me) throws IOException {
        if (!Files.isRegularFile(file, LinkOption.NOFOLLOW_LINKS)) {
            return false;
        }
        if (notPrivate(file, me, false) != null) {
            return false; // replaced by a fresh copy of our own
        }
        return sha256(Files.readAllBytes(file)).equalsIgnoreCase(hash);
    }

    /** Why {@code path} could be changed by another user, or null when it cannot. */
    private static String notPrivate(Path path, UserPrincipal me, boolean folder) throws IOException {
        if (Files.isSymbolicLink(path)) {
            return "is a symbolic link";
        }
        if (posix()) {
            PosixFileAttributes attributes = Files.getFileAttributeView(path, PosixFileAttributeView.class,
                    LinkOption.NOFOLLOW_LINKS).readAttributes();
            if (folder != attributes.isDirectory()) {
                return folder ? "is not a folder" : "is not a file";
            }
            if (!attributes.owner().equals(me)) {
                return "belongs to " + attributes.owner().getName() + ", not to " + me.getName();
            }
            Set<PosixFilePermission> permissions = attributes.permissions();
            if (permissions.contains(PosixFilePermission.GROUP_WRITE)
                    || permissions.contains(PosixFilePermission.OTHERS_WRITE)) {
                return "may be written by others (" + PosixFilePermissions.toString(permissions) + ")";
            }
            return null;
        }
        UserPrincipal owner = Files.getOwner(path, LinkOption.NOFOLLOW_LINKS);
        return owner.equals(me) ? null : "belongs to " + owner.getName() + ", not to " + me.getName();
    }

    /**
     * This process's user. When the system does not know the name in user.name (a container's
     * user without an account), it is the owner of this process's folder in /proc, or where
     * there is none, of a file that this process creates.
     */
    private static UserPrincipal currentUser() throws IOException {
        try {
            return FileSystems.getDefault().getUserPrincipalLookupService()
                    .lookupPrincipalByName(System.getProperty("user.name", ""));
        } catch (IOException | UnsupportedOperationException e) {
            Path self = Paths.get("/proc/self");
            if (Files.isDirectory(self)) {
                return Files.getOwner(self);
            }
            Path probe = Files.createTempFile("tarnwick-owner", ".probe", privateFile());
            try {
                return Files.getOwner(probe, LinkOption.NOFOLLOW_LINKS);
            } finally {
                Files.deleteIfExists(probe);
            }
        }
    }

    private static String sha256(byte[] content) {
        try {
            StringBuilder hex = new StringBuilder(64);
            for (byte b : MessageDigest.getInstance("SHA-256").digest(content)) {
                hex.append(String.format("%02x", b & 0xFF));
            }
            return hex.toString();
        } catch (NoSuchAlgorithmException e) {
            throw new IllegalStateException("every JVM has SHA-256", e);
        }
    }
}
