"""Makes the page one self-contained file: the loader's script and the module, as base64,
take the places of their markers in the page's template."""
import base64
import sys


def main(template_path, loader_path, module_path, page_path):
    with open(template_path, encoding="utf-8") as template:
        page = template.read()
    with open(loader_path, encoding="utf-8") as loader:
        script = loader.read()
    with open(module_path, "rb") as module:
        module_base64 = base64.b64encode(module.read()).decode("ascii")
    for marker, text in (("/*@LOADER@*/", script), ("@MODULE_BASE64@", module_base64)):
        if page.count(marker) != 1:
            sys.exit(f"{template_path}: {marker} must stand once")
        page = page.replace(marker, text)
    # Closing a script early would end it: the script must not say so itself.
    if script.lower().count("</script") != 0:
        sys.exit(f"{loader_path} holds </script")
    with open(page_path, "w", encoding="utf-8", newline="\n") as out:
        out.write(page)


if __name__ == "__main__":
    main(*sys.argv[1:])
