#!/usr/bin/env python3
"""Checks the release in dist/ as scripts/release.sh made it.

Both DLLs: machine, version resource (numbers and strings, the architecture named),
exactly the thirteen exports, no debug sections left, a debug link whose name and
CRC match the .debug file beside it, which holds the debug information, and a
size that only a stripped library has. The Linux libraries (x86-64 and aarch64):
the same, with their SONAME. The jars: their entries, the natives byte for byte the files in dist/,
the manifests, the loader's description of the natives; the POM; one checksum
file per artefact, each right. Then a JVM with only the natives jar and the
application's classes prints through the unpacked Linux library.

Usage: check_release.py DIST VERSION [APP_JAR]
Prints one line per check; exits 1 when any fails.
"""
import hashlib
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile
import zlib

DIST, VERSION = sys.argv[1], sys.argv[2]
APP_JAR = sys.argv[3] if len(sys.argv) > 3 else None
METHODS = sorted("Java_calvorne_core_print_NativePrinterJob_" + m for m in (
    "drawBytes endDoc endPage getPageCrossFeedResolution getPageFeedResolution getPageHeight "
    "getPageWidth getPrinterName pageSetupDialog prepareDrawing printDialog startDoc startPage").split())
# Stripped, each library is about 200 to 330 KiB; with its debug information 1 to 5 MiB.
STRIPPED_CEILING = 640 * 1024
MAJOR, MINOR, PATCH = (VERSION.split(".") + ["0", "0"])[:3]
SOVERSION = f"0.{MINOR}" if MAJOR == "0" else MAJOR

failures = 0


def check(ok, what, detail=""):
    global failures
    print(("ok   " if ok else "FAIL ") + what + ("" if ok or not detail else f": {detail}"))
    if not ok:
        failures += 1


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def path(*parts):
    return os.path.join(DIST, *parts)


def debuglink(objcopy, library):
    """The file name and CRC that the library's .gnu_debuglink section holds."""
    with tempfile.TemporaryDirectory() as tmp:
        section = os.path.join(tmp, "section")
        run(objcopy, "--dump-section", f".gnu_debuglink={section}", library, os.path.join(tmp, "copy"))
        data = open(section, "rb").read()
    name = data[:data.index(b"\0")].decode()
    return name, int.from_bytes(data[-4:], "little")


def check_split(label, objcopy, sections, library, debug_name):
    size = os.path.getsize(library)
    check(size < STRIPPED_CEILING, f"{label}: stripped ({size} bytes)", f"over {STRIPPED_CEILING}")
    debug = [s for s in sections(library) if s.startswith(".debug")]
    check(not debug, f"{label}: no debug sections", " ".join(debug))
    debug_file = os.path.join(os.path.dirname(library), debug_name)
    name, crc = debuglink(objcopy, library)
    want = zlib.crc32(open(debug_file, "rb").read()) & 0xFFFFFFFF
    check(name == debug_name and crc == want, f"{label}: debug link to {debug_name}, CRC {want:08x}",
          f"{name} CRC {crc:08x}")
    check(".debug_info" in sections(debug_file), f"{label}: {debug_name} holds the debug information")


def pe_sections(objdump):
    def sections(file):
        return re.findall(r"^\s*\d+\s+(\S+)", run(objdump, "-h", file), re.M)
    return sections


def check_dll(folder, triple, fmt, arch):
    label = f"{folder}/tarnwick.dll"
    dll = path(folder, "tarnwick.dll")
    header = run(f"{triple}-objdump", "-f", dll)
    check(f"file format {fmt}" in header, f"{label}: {fmt}")
    resource = run(f"{triple}-windres", "-i", dll, "-O", "rc")
    numbers = f"{MAJOR}, {MINOR}, {PATCH}, 0"
    for line in (f"FILEVERSION {numbers}", f"PRODUCTVERSION {numbers}",
                 f'VALUE "FileVersion", "{VERSION}"', f'VALUE "ProductVersion", "{VERSION}"',
                 f'VALUE "FileDescription", "tarnwick native printing library (Windows {arch})"',
                 'VALUE "ProductName", "tarnwick"', 'VALUE "OriginalFilename", "tarnwick.dll"'):
        check(line in resource, f"{label}: version resource {line}", resource)
    table = run(f"{triple}-objdump", "-p", dll)
    exports = sorted(re.findall(r"^\s*\[\s*\d+\]\s+(\S+)$",
                                table.split("[Ordinal/Name Pointer] Table")[-1], re.M))
    check(exports == METHODS, f"{label}: exactly the thirteen exports", exports)
    check_split(label, f"{triple}-objcopy", pe_sections(f"{triple}-objdump"), dll, "tarnwick.dll.debug")


def elf_sections(file):
    return re.findall(r"^\s*\[\s*\d+\]\s+(\S+)", run("readelf", "-SW", file), re.M)


# The Linux libraries: folder, the machine readelf names, the binutils' prefix.
LINUX_LIBRARIES = (("linux-x86-64", "X86-64", ""), ("linux-aarch64", "AArch64", "aarch64-linux-gnu-"))


def check_linux(folder, machine, tools):
    label = f"{folder}/libtarnwick.so"
    so = path(folder, "libtarnwick.so")
    header = run("readelf", "-h", so)
    check("ELF64" in header and re.search(rf"Machine:.*\b{machine}$", header, re.M), f"{label}: ELF64 {machine}")
    soname = re.findall(r"Library soname: \[(.*)\]", run("readelf", "-d", so))
    check(soname == [f"libtarnwick.so.{SOVERSION}"], f"{label}: SONAME libtarnwick.so.{SOVERSION}", soname)
    exports = sorted(line.split()[-1] for line in run(f"{tools}nm", "-D", "--defined-only", so).splitlines())
    check(exports == METHODS, f"{label}: exactly the thirteen exports", exports)
    check(".symtab" not in elf_sections(so), f"{label}: no symbol table")
    check_split(label, f"{tools}objcopy", elf_sections, so, "libtarnwick.so.debug")
    check_no_test_code(label, path(folder, "libtarnwick.so.debug"), tools)


# What only the tests use: the Win32 stand-in and its model (call records,
# traces, injected failures, test hooks).
TEST_CODE = re.compile(r"tarnwick::(standin|platform)::|Record\b|Trace|FailRule|Inject|ForTest|CallCount",
                       re.IGNORECASE)


def check_no_test_code(label, debug, tools):
    symbols = [line.split(" ", 2)[-1] for line in run(f"{tools}nm", "-C", debug).splitlines() if " " in line]
    found = sorted({s for s in symbols if TEST_CODE.search(s)})
    check(symbols and not found, f"{label}: no test code in its symbols", found[:5])


def manifest(jar):
    text = jar.read("META-INF/MANIFEST.MF").decode().replace("\r\n", "\n").replace("\n ", "")
    return dict(line.split(": ", 1) for line in text.splitlines() if ": " in line)


def check_jars():
    base = f"tarnwick-natives-{VERSION}"
    natives = {"windows-x86-64/tarnwick.dll": path("windows-x86-64", "tarnwick.dll"),
               "windows-x86/tarnwick.dll": path("windows-x86", "tarnwick.dll")}
    for folder, _, _ in LINUX_LIBRARIES:
        natives[f"{folder}/libtarnwick.so"] = path(folder, "libtarnwick.so")
    with zipfile.ZipFile(path(base + ".jar")) as jar:
        files = sorted(n for n in jar.namelist() if not n.endswith("/"))
        # The loader and its nested classes (TarnwickNatives$...), nothing else of Java.
        loader = [n for n in files if re.fullmatch(r"calvorne/tarnwick/natives/TarnwickNatives(\$\w+)?\.class", n)]
        want = sorted(["META-INF/MANIFEST.MF", "natives/tarnwick.properties"] + loader +
                      ["natives/" + n for n in natives])
        check("calvorne/tarnwick/natives/TarnwickNatives.class" in loader, f"{base}.jar: the loader's class")
        check(files == want, f"{base}.jar: entries", files)
        for entry, file in natives.items():
            check(jar.read("natives/" + entry) == open(file, "rb").read(),
                  f"{base}.jar: natives/{entry} is {os.path.relpath(file, DIST)}")
        attributes = manifest(jar)
        for key, value in (("Implementation-Title", "tarnwick natives"), ("Implementation-Version", VERSION),
                           ("Automatic-Module-Name", "calvorne.tarnwick.natives"),
                           ("Tarnwick-Linux-Platform", PLATFORM)):
            check(attributes.get(key) == value, f"{base}.jar: manifest {key}: {value}", attributes.get(key))
        description = dict(line.split("=", 1) for line in jar.read("natives/tarnwick.properties").decode()
                           .splitlines() if "=" in line and not line.startswith("#"))
        check(description.get("version") == VERSION, f"{base}.jar: natives/tarnwick.properties version")
        for entry, file in natives.items():
            platform = entry.split("/")[0]
            check(description.get(platform + ".sha256") == hashlib.sha256(open(file, "rb").read()).hexdigest(),
                  f"{base}.jar: the SHA-256 of {platform} that the loader checks")
    for classifier, entry in (("sources", "calvorne/tarnwick/natives/TarnwickNatives.java"),
                              ("javadoc", "calvorne/tarnwick/natives/TarnwickNatives.html")):
        with zipfile.ZipFile(path(f"{base}-{classifier}.jar")) as jar:
            check(entry in jar.namelist(), f"{base}-{classifier}.jar: {entry}")
            check(manifest(jar).get("Implementation-Version") == VERSION,
                  f"{base}-{classifier}.jar: manifest Implementation-Version: {VERSION}")
    ns = NS
    pom = ET.parse(path(base + ".pom")).getroot()
    for key, value in (("groupId", "calvorne"), ("artifactId", "tarnwick-natives"), ("version", VERSION),
                       ("packaging", "jar")):
        check(pom.findtext("m:" + key, namespaces=ns) == value, f"{base}.pom: {key} {value}")


def check_checksums():
    artefacts, sums = set(), set()
    for folder, _, names in os.walk(DIST):
        for name in names:
            (sums if name.endswith(".sha256") else artefacts).add(os.path.join(folder, name))
    check({a + ".sha256" for a in artefacts} == sums, f"one .sha256 for each of the {len(artefacts)} artefacts",
          sorted(sums ^ {a + ".sha256" for a in artefacts}))
    for file in sorted(sums):
        result = subprocess.run(["sha256sum", "--check", "--strict", os.path.basename(file)],
                                cwd=os.path.dirname(file), capture_output=True, text=True)
        check(result.returncode == 0, f"{os.path.relpath(file, DIST)}", result.stdout + result.stderr)


def check_jar_prints(linux_folder):
    """A JVM with the natives jar and the application's classes, and nothing on java.library.path,
    unpacks the Linux library and prints through it: on the virtual printer a page; over CUPS, with
    no CUPS server to reach, the answer that there is no printer, which comes from the library."""
    with tempfile.TemporaryDirectory() as tmp:
        env = {k: v for k, v in os.environ.items() if not k.startswith("TARNWICK_STANDIN_")}
        env["TARNWICK_STANDIN_PRINTERS"] = "Test Printer,test-driver,LPT1:,100,100,400,300"
        env["TARNWICK_STANDIN_OUTPUT"] = os.path.join(tmp, "pages")
        env["CUPS_SERVER"] = os.path.join(tmp, "no-cups.sock")
        jar = path(f"tarnwick-natives-{VERSION}.jar")
        result = subprocess.run(["java", f"-Djava.library.path={tmp}", f"-Dtarnwick.cache={tmp}/cache",
                                 "-Djava.awt.headless=true", "-cp", f"{jar}:{APP_JAR}",
                                 "calvorne.core.print.PrintImage"], env=env, capture_output=True, text=True)
        unpacked = os.path.join(tmp, "cache", VERSION, "linux-x86-64", "libtarnwick.so")
        same = os.path.exists(unpacked) and open(unpacked, "rb").read() == open(
            path(linux_folder, "libtarnwick.so"), "rb").read()
        ok = result.returncode == 1 and "no printer is available (page size -1 x -1)" in result.stderr
        what = "no CUPS server: no printer, as the library answers"
        check(ok and same, f"the natives jar alone: {linux_folder}/libtarnwick.so unpacked and bound, {what}",
              result.stdout + result.stderr)


check_dll("windows-x86-64", "x86_64-w64-mingw32", "pei-x86-64", "x86-64")
check_dll("windows-x86", "i686-w64-mingw32", "pei-i386", "i386")
NS = {"m": "http://maven.apache.org/POM/4.0.0"}
PLATFORM = ET.parse(path(f"tarnwick-natives-{VERSION}.pom")).getroot().findtext(
    "m:properties/m:tarnwick.linuxPlatform", namespaces=NS)
check(PLATFORM == "cups", "the Linux library prints through CUPS", PLATFORM)
LINUX_FOLDER = "linux-x86-64"
linux_folders = sorted(n for n in os.listdir(DIST) if n.startswith("linux-"))
want_folders = sorted(folder for folder, _, _ in LINUX_LIBRARIES)
check(linux_folders == want_folders, f"the Linux library folders {', '.join(want_folders)} for the platform {PLATFORM}",
      linux_folders)
for folder, machine, tools in LINUX_LIBRARIES:
    check_linux(folder, machine, tools)
check_jars()
check_checksums()
if APP_JAR:
    check_jar_prints(LINUX_FOLDER)
print(f"release check: {failures} failure(s)")
sys.exit(1 if failures else 0)
