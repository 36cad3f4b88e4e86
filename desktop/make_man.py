#!/usr/bin/env python3
"""Writes a manual page (roff, section 1) from a program's own help.

    make_man.py usage NAME SUMMARY PROGRAM OUTPUT
        the page of PROGRAM from what `PROGRAM -h` prints: its first line is
        the description, the rest the usage summary, shown as printed.
    make_man.py markdown NAME SUMMARY README OUTPUT
        the page from a README in the project's plain Markdown: the first
        heading is dropped, paragraphs and "- " lists are kept, `code` is
        shown in bold, and the first `NAME ...` code span is the synopsis.
        A paragraph beginning "Tests:" is for developers and left out.

The version in the page's footer comes from the environment's VELK30_VERSION.
"""

import os
import re
import subprocess
import sys


def escape(text):
    """Text as roff shows it literally: backslashes, minus signs, a leading dot."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    if text.startswith((".", "'")):
        text = "\\&" + text
    return text


def inline(text):
    """Markdown's `code` and **bold** as bold, everything else literal."""
    parts = re.split(r"(`[^`]*`|\*\*[^*]*\*\*)", text)
    shown = []
    for part in parts:
        if part.startswith("`") and part.endswith("`") and len(part) >= 2:
            shown.append("\\fB" + escape(part[1:-1]) + "\\fR")
        elif part.startswith("**") and part.endswith("**") and len(part) >= 4:
            # Code inside bold is bold already: its backticks go.
            bold = re.sub(r"`([^`]*)`", r"\1", part[2:-2])
            shown.append("\\fB" + escape(bold) + "\\fR")
        else:
            shown.append(escape(part))
    line = "".join(shown)
    return "\\&" + line if line.startswith("\\fB.") else line


def header(name, summary):
    version = os.environ.get("VELK30_VERSION", "")
    footer = ("velk30 " + version).strip()
    return [
        '.TH %s 1 "" "%s" "User Commands"' % (name.upper(), footer),
        ".SH NAME",
        "%s \\- %s" % (escape(name), escape(summary)),
    ]


def usage_page(name, summary, program):
    printed = subprocess.run([program, "-h"], capture_output=True, text=True, check=True,
                             stdin=subprocess.DEVNULL).stdout
    lines = printed.rstrip("\n").split("\n")
    page = header(name, summary)
    page += [".SH SYNOPSIS", ".B " + escape(name),
             "[\\fIoptions\\fR] [\\fIfile\\fR ...] [\\fIuser IDs\\fR ...]",
             ".SH DESCRIPTION", escape(lines[0].strip())]
    body = lines[1:]
    while body and not body[0].strip():
        body.pop(0)
    page += [".SH USAGE", ".nf"]
    page += [escape(line) if line.strip() else "" for line in body]
    page += [".fi", ".SH SEE ALSO", ".BR gpg (1),", ".BR velk30 (1),", ".BR dosbat (1)"]
    return page


def blocks(markdown):
    """The README's paragraphs and list items, each as one line of text."""
    found = []
    for line in markdown.split("\n"):
        if line.startswith("#"):
            found.append(("heading", line.lstrip("#").strip()))
        elif not line.strip():
            found.append(("gap", ""))
        elif line.startswith("- "):
            found.append(("item", line[2:].strip()))
        elif found and found[-1][0] in ("item", "para"):
            kind, text = found[-1]
            found[-1] = (kind, text + " " + line.strip())
        else:
            found.append(("para", line.strip()))
    return [block for block in found if block[0] != "gap"]


def markdown_page(name, summary, readme):
    with open(readme, encoding="utf-8") as source:
        parts = blocks(source.read())
    if parts and parts[0][0] == "heading":
        parts.pop(0)
    parts = [p for p in parts if not (p[0] == "para" and p[1].startswith("Tests:"))]
    synopsis = re.search(r"`%s ([^`]*)`" % re.escape(name), readme_text(parts))
    page = header(name, summary)
    page += [".SH SYNOPSIS", ".B " + escape(name)]
    page.append(escape(synopsis.group(1)) if synopsis else "")
    page.append(".SH DESCRIPTION")
    for kind, text in parts:
        if kind == "heading":
            page += [".SH " + escape(text.upper())]
        elif kind == "item":
            page += [".IP \\(bu 2", inline(text)]
        else:
            page += [".PP", inline(text)]
    others = [page_name for page_name in ("velk30", "pgp", "dosbat") if page_name != name]
    page += [".SH SEE ALSO"] + [".BR %s (1)%s" % (other, "," if i + 1 < len(others) else "")
                                for i, other in enumerate(others)]
    return page


def readme_text(parts):
    return "\n".join(text for _, text in parts)


def main():
    if len(sys.argv) != 6 or sys.argv[1] not in ("usage", "markdown"):
        print(__doc__, file=sys.stderr)
        return 2
    mode, name, summary, source, output = sys.argv[1:]
    page = usage_page(name, summary, source) if mode == "usage" else \
        markdown_page(name, summary, source)
    with open(output, "w", encoding="utf-8") as out:
        out.write("\n".join(page) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
