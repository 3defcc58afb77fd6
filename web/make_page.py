"""Makes the page one self-contained file: the zip library (with its licence) and each of the
page's scripts take the places of their markers in the page's template, a script's marker
being its file's stem in capitals (/*@PLAYER@*/ for player.js); the module and the audio
worklet's module (the loader, fmb2fxb.js, and the worklet's script) go into the scripts as base64.

Usage: make_page.py TEMPLATE WORKLET MODULE FFLATE_FOLDER PAGE SCRIPT...
"""
import base64
import json
import os
import sys

# The page stays small enough to open at once from any disk or host.
PAGE_MAX = 320 * 1024


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def main(template_path, worklet_path, module_path, fflate_folder, page_path, *script_paths):
    page = read(template_path)
    version = json.loads(read(os.path.join(fflate_folder, "package.json")))["version"]
    licence = read(os.path.join(fflate_folder, "LICENSE")).replace("*/", "* /")
    fflate = "/* fflate %s, bundled for its zip writer.\n%s*/\n%s" % (
        version, licence, read(os.path.join(fflate_folder, "umd", "index.js")))
    with open(module_path, "rb") as module:
        module_base64 = base64.b64encode(module.read()).decode("ascii")
    scripts = {os.path.splitext(os.path.basename(path))[0].upper(): read(path)
               for path in script_paths}
    worklet = scripts["FMB2FXB"] + "\n" + read(worklet_path)
    worklet_base64 = base64.b64encode(worklet.encode("utf-8")).decode("ascii")
    places = [("/*@FFLATE@*/", fflate)] + [
        ("/*@%s@*/" % stem, text.replace("@MODULE_BASE64@", module_base64).replace(
            "@WORKLET_BASE64@", worklet_base64)) for stem, text in scripts.items()]
    for marker, text in places:
        if page.count(marker) != 1:
            sys.exit(f"{template_path}: {marker} must stand once")
        # Closing a script early would end it: no inlined text may say so itself.
        if "</script" in text.lower():
            sys.exit(f"what takes the place of {marker} holds </script")
        page = page.replace(marker, text)
    data = page.encode("utf-8")
    if len(data) > PAGE_MAX:
        sys.exit(f"the page would be {len(data)} bytes, more than {PAGE_MAX}")
    with open(page_path, "wb") as out:
        out.write(data)


if __name__ == "__main__":
    main(*sys.argv[1:])
