"""Checks of the SVG pictures that the plot modes write: XML, rendering, and reading geometry."""
import re
import io
import shutil
import subprocess
import xml.etree.ElementTree as ElementTree

from program import missing_program, skip_test

try:
    from PIL import Image
except ImportError:
    Image = None

SVG = "{http://www.w3.org/2000/svg}"


def tool(test, name, package):
    path = shutil.which(name)
    if path is None:
        skip_test(test, missing_program(name, package))
    return path


def check_picture(test, document, width, height):
    """Asserts that the document is well-formed XML and renders to a PNG image of the given size
    that shows more than one colour."""
    if Image is None:
        skip_test(test, "the Python module PIL is not installed (Debian package python3-pil)")
    xmllint = tool(test, "xmllint", "libxml2-utils")
    rsvg_convert = tool(test, "rsvg-convert", "librsvg2-bin")
    p = subprocess.run([xmllint, "--noout", "-"], input=document,
                       capture_output=True, text=True)
    test.assertEqual((p.returncode, p.stderr), (0, ""))
    p = subprocess.run([rsvg_convert, "--format", "png"],
                       input=document.encode(), capture_output=True)
    test.assertEqual((p.returncode, p.stderr), (0, b""))
    image = Image.open(io.BytesIO(p.stdout))
    test.assertEqual((image.format, image.size), ("PNG", (width, height)))
    colours = image.convert("RGB").getcolors(maxcolors=1 << 20)
    test.assertGreater(len(colours), 1)


def parse(document):
    return ElementTree.fromstring(document)


def elements(parent, tag, class_name=None):
    """The descendants of parent with the tag whose class attribute holds class_name."""
    return [e for e in parent.iter(SVG + tag)
            if class_name is None or class_name in e.get("class", "").split()]


def group(root, group_id):
    (found,) = [g for g in root.iter(SVG + "g") if g.get("id") == group_id]
    return found


def bars_of(parent):
    """The bars of the bar groups within parent, each as (element, x, width, y, height, colour):
    a bar is a vertical line whose stroke width, from its group unless it has its own, is its
    width."""
    bars = []
    for g in elements(parent, "g", "bars"):
        for bar in g.findall(SVG + "path"):
            match = re.fullmatch(r"M(\S+) (\S+)V(\S+)", bar.get("d"))
            centre, bottom, top = (float(v) for v in match.groups())
            width = float(bar.get("stroke-width", g.get("stroke-width")))
            bars.append((bar, centre - width / 2, width, top, bottom - top,
                         bar.get("stroke", g.get("stroke"))))
    return bars


def text_of(element):
    return (element.text or "").strip()


def title_of(element):
    return text_of(element.find(SVG + "title"))


def frame_of(parent):
    """(x, y, width, height) of the plot frame within parent."""
    (frame,) = elements(parent, "rect", "frame")
    return tuple(float(frame.get(name)) for name in ("x", "y", "width", "height"))


def points_of(element):
    return [tuple(float(v) for v in point.split(",")) for point in element.get("points").split()]
