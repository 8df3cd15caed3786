#!/usr/bin/env python3
"""The recordings the campaign's sounds are made from: Debian packages of free game data, fetched
by a pinned version and checksum, and the credits of every sound made from them.

usage: recordings.py --fetch MANIFEST PACKAGES STAMP     fetches and unpacks what the recipes use
       recordings.py --credits MANIFEST DATA_ROOT        writes DATA_ROOT/CREDITS
       recordings.py --check-copyright MANIFEST COPYRIGHT  the Debian copyright file lists them all

A recorded sound's recipe names its source in full:
  OUT  record CATEGORY PACKAGE=VERSION LICENCE "AUTHORS" file=PATH [OPTION=VALUE...] [file=...]
PATH is the file's path inside the package. The packages come through apt-get with a private
source list and private state folders (the system's apt configuration is neither read for sources
nor changed), and each .deb is checked against the SHA-256 pinned in PACKAGES before a byte of it
is unpacked. The cache, ${XDG_CACHE_HOME:-~/.cache}/moravel/recordings/PACKAGE/VERSION/, holds the
.deb and the files the recipes use, so a machine that has built the content before fetches
nothing. Names taken from a package or a recipe never reach a shell: every command is an argument
list, and a path with an empty, "." or ".." part is refused.
"""

import fnmatch
import hashlib
import os
import shlex
import subprocess
import sys
import tarfile
import tempfile

# The licences a sound of ours may come under: the Creative Commons licences that allow
# commercial use and changes, the public domain, and the free licences the GPL can take in.
# Each with where its text is.
LICENCES = {
    "CC0-1.0": "https://creativecommons.org/publicdomain/zero/1.0/legalcode",
    "public-domain": "",
    "CC-BY-3.0": "https://creativecommons.org/licenses/by/3.0/legalcode",
    "CC-BY-4.0": "https://creativecommons.org/licenses/by/4.0/legalcode",
    "CC-BY-SA-3.0": "https://creativecommons.org/licenses/by-sa/3.0/legalcode",
    "CC-BY-SA-4.0": "https://creativecommons.org/licenses/by-sa/4.0/legalcode",
    "GPL-2+": "/usr/share/common-licenses/GPL-2",
    "GPL-3+": "/usr/share/common-licenses/GPL-3",
    "LGPL-2.1+": "/usr/share/common-licenses/LGPL-2.1",
    "Expat": "https://opensource.org/license/mit/",
    "BSD-3-clause": "/usr/share/common-licenses/BSD",
    "Zlib": "https://zlib.net/zlib_license.html",
}

MIRROR = "http://deb.debian.org/debian"
KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"


class RecordingError(Exception):
    pass


# ---------------------------------------------------------------- recipes

class Source:
    """Where a recorded sound comes from, as its recipe line names it."""

    def __init__(self, out, category, package, version, licence, authors, layers):
        self.out, self.category = out, category
        self.package, self.version = package, version
        self.licence, self.authors = licence, authors
        self.layers = layers  # [(path inside the package, {option: text})]

    def files(self):
        seen = []
        for path, _ in self.layers:
            if path not in seen:
                seen.append(path)
        return seen


def safe_member(path):
    """A path inside a package, checked: relative, and every part a plain name."""
    parts = path.split("/")
    if path.startswith("/") or any(p in ("", ".", "..") for p in parts):
        raise RecordingError(f"'{path}' is not a plain path inside a package")
    return path


def parse_record(out, args):
    """The source of a `record` recipe (the fields after the word record)."""
    if len(args) < 5:
        raise RecordingError("a recorded sound needs CATEGORY PACKAGE=VERSION LICENCE AUTHORS "
                             "file=PATH")
    category, pinned, licence, authors = args[:4]
    package, equals, version = pinned.partition("=")
    if not equals or not package or not version:
        raise RecordingError(f"'{pinned}' is not PACKAGE=VERSION")
    if licence not in LICENCES:
        raise RecordingError(f"licence '{licence}' of {package} is not one the campaign can ship "
                             f"(it takes {', '.join(sorted(LICENCES))})")
    if not authors.strip():
        raise RecordingError("a recorded sound names its authors")
    layers = []
    for field in args[4:]:
        key, equals, value = field.partition("=")
        if not equals:
            raise RecordingError(f"'{field}' is not OPTION=VALUE")
        if key == "file":
            layers.append((safe_member(value), {}))
        elif not layers:
            raise RecordingError(f"'{field}' comes before the first file=")
        else:
            layers[-1][1][key] = value
    if not layers:
        raise RecordingError("a recorded sound names at least one file=")
    return Source(out, category, package, version, licence, authors, layers)


def manifest_sources(manifest):
    """Every recorded sound of the manifest, in its order."""
    sources = []
    with open(manifest, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            fields = shlex.split(line, comments=True)
            if len(fields) >= 2 and fields[1] == "record":
                try:
                    sources.append(parse_record(fields[0], fields[2:]))
                except RecordingError as error:
                    raise RecordingError(f"{manifest}:{number}: {fields[0]}: {error}")
    return sources


def read_pins(path):
    """PACKAGE -> (version, architecture, suite, sha256)."""
    pins = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            fields = line.split("#", 1)[0].split()
            if not fields:
                continue
            if len(fields) != 5 or len(fields[4]) != 64:
                raise RecordingError(f"{path}:{number}: expected PACKAGE VERSION ARCHITECTURE "
                                     f"SUITE SHA256")
            pins[fields[0]] = tuple(fields[1:])
    return pins


# ---------------------------------------------------------------- the cache

def cache_root():
    base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "moravel", "recordings")


def package_folder(package, version):
    # A Debian version may hold ':' and '~', never '/'; the folder keeps it as it is.
    if "/" in package or "/" in version or package.startswith("."):
        raise RecordingError(f"'{package}={version}' cannot name a folder")
    return os.path.join(cache_root(), package, version)


def unpacked(package, version, path):
    """Where a file of a package is, once fetched."""
    return os.path.join(package_folder(package, version), "files", safe_member(path))


def sha256_of(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def run(cmd, what, cwd=None, error=RecordingError):
    """The command's output; `error` raised, with the last lines it printed, when it fails."""
    try:
        done = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    except OSError as failure:
        raise error(f"cannot run {what}: {failure}")
    if done.returncode != 0:
        tail = done.stderr.decode("utf-8", "replace").strip().splitlines()[-3:]
        raise error(f"{what} failed ({done.returncode}): " + " / ".join(tail))
    return done.stdout


def download(package, version, suite, work):
    """The package's .deb from the mirror, through apt-get with a private source list."""
    if not os.path.exists(KEYRING):
        raise RecordingError(f"{KEYRING} is missing (Debian package debian-archive-keyring)")
    apt_dir = os.path.join(work, "apt")
    for sub in ("lists/partial", "cache/archives/partial"):
        os.makedirs(os.path.join(apt_dir, sub), exist_ok=True)
    source_list = os.path.join(apt_dir, "sources.list")
    with open(source_list, "w", encoding="utf-8") as f:
        f.write(f"deb [signed-by={KEYRING}] {MIRROR} {suite} main\n")
    apt = ["apt-get", "-q", "-o", f"Dir::Etc::SourceList={source_list}",
           "-o", "Dir::Etc::SourceParts=/dev/null", "-o", f"Dir::State::Lists={apt_dir}/lists",
           "-o", f"Dir::Cache={apt_dir}/cache", "-o", "APT::Sandbox::User=root"]
    run(apt + ["update"], "apt-get update (private source list)")
    into = os.path.join(work, "download")
    os.makedirs(into)
    run(apt + ["download", f"{package}={version}"], f"apt-get download {package}={version}",
        cwd=into)
    debs = [n for n in os.listdir(into) if n.endswith(".deb")]
    if len(debs) != 1:
        raise RecordingError(f"apt-get download {package}={version} gave {debs}")
    return os.path.join(into, debs[0])


def fetch_deb(package, pin):
    """The checked .deb in the cache, downloaded when it is not there yet."""
    version, arch, suite, sha256 = pin
    folder = package_folder(package, version)
    deb = os.path.join(folder, f"{package}_{version}_{arch}.deb")
    if os.path.exists(deb) and sha256_of(deb) == sha256:
        return deb
    os.makedirs(folder, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="fetch-", dir=folder) as work:
        got = download(package, version, suite, work)
        actual = sha256_of(got)
        if actual != sha256:
            raise RecordingError(f"{package} {version}: the mirror's .deb has SHA-256 {actual}, "
                                 f"not the pinned {sha256}; it is not used")
        os.replace(got, deb)
    return deb


def extract(deb, package, version, wanted):
    """The wanted files of the package, from its data archive, into the cache."""
    files = os.path.join(package_folder(package, version), "files")
    missing = {p for p in wanted if not os.path.isfile(os.path.join(files, p))}
    if not missing:
        return
    proc = subprocess.Popen(["dpkg-deb", "--fsys-tarfile", deb], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    try:
        with tarfile.open(fileobj=proc.stdout, mode="r|") as archive:
            for member in archive:
                name = member.name[2:] if member.name.startswith("./") else member.name
                if name not in missing or not member.isfile():
                    continue
                target = os.path.join(files, safe_member(name))
                os.makedirs(os.path.dirname(target), exist_ok=True)
                data = archive.extractfile(member).read()
                with open(target + ".part", "wb") as f:
                    f.write(data)
                os.replace(target + ".part", target)
                missing.discard(name)
    finally:
        proc.stdout.close()
        err = proc.stderr.read().decode("utf-8", "replace").strip()
        proc.stderr.close()
        if proc.wait() != 0:
            raise RecordingError(f"dpkg-deb --fsys-tarfile {deb} failed: {err}")
    if missing:
        raise RecordingError(f"{package} {version} has no {', '.join(sorted(missing))}")


def copyright_member(package):
    return f"usr/share/doc/{package}/copyright"


def fetch(manifest, pins_path, stamp):
    pins = read_pins(pins_path)
    wanted = {}
    for source in manifest_sources(manifest):
        pin = pins.get(source.package)
        if pin is None or pin[0] != source.version:
            raise RecordingError(f"{source.out}: {source.package}={source.version} is not pinned "
                                 f"in {pins_path}")
        wanted.setdefault(source.package, set()).update(source.files())
    lines = []
    for package in sorted(wanted):
        version, _, _, sha256 = pins[package]
        deb = fetch_deb(package, pins[package])
        extract(deb, package, version, wanted[package] | {copyright_member(package)})
        lines.append(f"{package} {version} {sha256}")
    # Rewritten only when it changes, so that the sounds made from an unchanged cache are not
    # looked at again.
    text = "".join(l + "\n" for l in lines)
    try:
        with open(stamp, encoding="utf-8") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    os.makedirs(os.path.dirname(os.path.abspath(stamp)), exist_ok=True)
    with open(stamp, "w", encoding="utf-8") as f:
        f.write(text)


# ---------------------------------------------------------------- credits

def credit_groups(sources):
    """The recorded sounds grouped by the file they come from, in manifest order."""
    groups = {}
    for source in sources:
        for path in source.files():
            key = (source.package, source.version, path, source.licence, source.authors)
            groups.setdefault(key, []).append(source.out)
    return groups


def credits_text(sources):
    lines = [
        "Moravel: the recorded sounds of the campaign",
        "",
        "Most of the campaign's sounds are made by our own synthesizer or spoken by espeak-ng;",
        "the sounds below are made from recordings that others made and shared. Each was cut,",
        "pitched, filtered, levelled and encoded as AAC by Moravel's content build; a sound",
        "made from a recording under a ShareAlike licence is shared under that same licence.",
        "",
    ]
    if not sources:
        lines.append("No sound of the campaign is made from a recording.")
        return "\n".join(lines) + "\n"
    used = []
    for (package, version, path, licence, authors), outs in credit_groups(sources).items():
        if licence not in used:
            used.append(licence)
        lines += [
            f"{os.path.basename(path)}",
            f"  by:       {authors}",
            f"  licence:  {licence}" + (f" ({LICENCES[licence]})" if LICENCES[licence] else ""),
            f"  from:     Debian package {package}, version {version}, file /{path}",
            f"            (its authors and licences: /usr/share/doc/{package}/copyright)",
            "  made into:",
        ]
        lines += [f"    {out}" for out in outs]
        lines.append("")
    lines.append("Licences: " + ", ".join(used) + ".")
    return "\n".join(lines) + "\n"


def write_credits(manifest, data_root):
    text = credits_text(manifest_sources(manifest))
    path = os.path.join(data_root, "CREDITS")
    with open(path + ".part", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".part", path)


def copyright_paragraphs(path):
    """The Files paragraphs of a machine-readable copyright file: (patterns, copyright, licence)."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    out = []
    for block in text.split("\n\n"):
        fields, key = {}, None
        for line in block.splitlines():
            if line[:1] in (" ", "\t") and key:
                fields[key] += "\n" + line.strip()
            elif ":" in line:
                key, _, value = line.partition(":")
                fields[key] = value.strip()
        if "Files" in fields:
            out.append((fields["Files"].split(), fields.get("Copyright", ""),
                        fields.get("License", "").split("\n")[0].strip()))
    return out


def check_copyright(manifest, path):
    """Every recorded sound is covered, in the copyright file, by a Files paragraph (the last
    that matches, as the format has it) naming its licence and its authors."""
    problems = []
    paragraphs = copyright_paragraphs(path)
    for source in manifest_sources(manifest):
        shipped = "gamedata/" + source.out
        match = None
        for patterns, holders, licence in paragraphs:
            if any(fnmatch.fnmatchcase(shipped, p) for p in patterns):
                match = (holders, licence)
        if match is None:
            problems.append(f"{shipped}: no Files paragraph covers it")
            continue
        holders, licence = match
        if licence != source.licence:
            problems.append(f"{shipped}: the copyright file says {licence or 'no licence'}, the "
                            f"recipe {source.licence}")
        for author in source.authors.split(","):
            if author.strip() not in holders:
                problems.append(f"{shipped}: the copyright file does not name {author.strip()}")
    return problems


def main(argv):
    try:
        if len(argv) == 5 and argv[1] == "--fetch":
            fetch(argv[2], argv[3], argv[4])
            return 0
        if len(argv) == 4 and argv[1] == "--credits":
            write_credits(argv[2], argv[3])
            return 0
        if len(argv) == 4 and argv[1] == "--check-copyright":
            problems = check_copyright(argv[2], argv[3])
            for p in problems:
                print(f"recordings: {argv[3]}: {p}", file=sys.stderr)
            return 1 if problems else 0
    except RecordingError as error:
        print(f"recordings: {error}", file=sys.stderr)
        return 1
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
