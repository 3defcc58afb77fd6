"""Makes the page one self-contained file: in the page's template, the zip library (with its
licence) and then the page's scripts, each in a script element of its own, take the place of
the marker <!--@SCRIPTS@-->. The scripts are those SCRIPTS lists, one a line relative to the
folder above its own, in the order the page runs them; CMake reads the same list. Their lines
that hold a comment alone are left out (the zip library is inlined as it is). The module
and the audio worklet's module (the record layout, the loader and the worklet's script) go into
the scripts as base64, at @MODULE_BASE64@ and @WORKLET_BASE64@. A marker or a placeholder that
nothing fills, or that stands more than once, fails the build.

Usage: make_page.py TEMPLATE WORKLET MODULE FFLATE_FOLDER PAGE SCRIPTS
"""
import base64
import json
import os
import re
import sys

# The page stays small enough to open at once from any disk or host.
PAGE_MAX = 320 * 1024
MARKER = "<!--@SCRIPTS@-->"


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def without_comment_lines(text):
    """`text` without the lines that hold a // comment alone: the page carries the program, its
    sources the comments. A line within a template literal that spans lines is kept, comment or
    not (a line with an odd number of backticks opens or closes one)."""
    kept = []
    inside = False
    for line in text.splitlines(keepends=True):
        if not inside and line.lstrip().startswith("//"):
            continue
        if line.count("`") % 2 == 1:
            inside = not inside
        kept.append(line)
    return "".join(kept)


def script_paths(list_path):
    """The scripts `list_path` names, in order: its lines that are neither blank nor comments."""
    root = os.path.dirname(os.path.dirname(os.path.abspath(list_path)))
    lines = [line.strip() for line in read(list_path).splitlines()]
    return [os.path.join(root, line) for line in lines if line and not line.startswith("#")]


def main(template_path, worklet_path, module_path, fflate_folder, page_path, list_path):
    page = read(template_path)
    version = json.loads(read(os.path.join(fflate_folder, "package.json")))["version"]
    licence = read(os.path.join(fflate_folder, "LICENSE")).replace("*/", "* /")
    fflate = "/* fflate %s, bundled for its zip writer.\n%s*/\n%s" % (
        version, licence, read(os.path.join(fflate_folder, "umd", "index.js")))
    with open(module_path, "rb") as module:
        module_base64 = base64.b64encode(module.read()).decode("ascii")
    scripts = [(os.path.basename(path), without_comment_lines(read(path))) for path in script_paths(list_path)]
    by_name = dict(scripts)
    worklet = "\n".join([by_name["record.js"], by_name["fmb2fxb.js"], without_comment_lines(read(worklet_path))])
    worklet_base64 = base64.b64encode(worklet.encode("utf-8")).decode("ascii")
    placeholders = {"@MODULE_BASE64@": module_base64, "@WORKLET_BASE64@": worklet_base64}
    texts = [fflate]
    for name, text in scripts:
        for placeholder, value in placeholders.items():
            if placeholder in text:
                text = text.replace(placeholder, value)
                placeholders[placeholder] = None
        texts.append(text)
    unused = [placeholder for placeholder, value in placeholders.items() if value is not None]
    if unused:
        sys.exit(f"no script holds {', '.join(unused)}")
    for text in texts:
        # Closing a script early would end it: no inlined text may say so itself.
        if "</script" in text.lower():
            sys.exit("an inlined script holds </script")
    if page.count(MARKER) != 1:
        sys.exit(f"{template_path}: {MARKER} must stand once")
    # fflate's own element is named: the page makes a worker of its source.
    page = page.replace(MARKER, "\n".join(("<script id=\"fflate\">%s</script>" if i == 0 else "<script>%s</script>")
                                          % text for i, text in enumerate(texts)))
    left = re.findall(r"<!--@[A-Z0-9_]+@-->|/\*@[A-Z0-9_]+@\*/", page)
    if left:
        sys.exit(f"{template_path}: nothing fills {', '.join(left)}")
    data = page.encode("utf-8")
    if len(data) > PAGE_MAX:
        sys.exit(f"the page would be {len(data)} bytes, more than {PAGE_MAX}")
    with open(page_path, "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main(*sys.argv[1:])
