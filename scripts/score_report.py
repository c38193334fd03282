"""The HTML report of a scoring run: one self-contained file with the table of all structures,
each structure's residue profile and its most hit residues, and how to read the scores.

Styles and pictures are inline (pictures as data: URLs of the SVG files), so the file shows the
same without network access and wherever it is copied. Every text that comes from outside (file
and chain names, error messages) is escaped.
"""
import base64
import html
import os

STYLE = """
body { font-family: sans-serif; margin: 2em; max-width: 70em; color: #222; }
table { border-collapse: collapse; margin: 1em 0; }
th, td { border: 1px solid #bbb; padding: 0.25em 0.6em; text-align: left; }
td.number { text-align: right; font-variant-numeric: tabular-nums; }
tr.failed td { background: #fde8e8; }
img.profile { max-width: 100%; border: 1px solid #ddd; }
section { margin-top: 2em; }
p.note { color: #555; }
"""

READING = """
<p>Each contact of a structure is one pattern: the 7 &times; 7 neighbourhood of a residue-residue
contact along the two chains. The network scores every pattern; a pattern scored below the
threshold looks more like the mutated patterns the network was taught to reject than like those
of real structures, and is a <em>bad pattern</em>.</p>
<ul>
<li><strong>final score</strong>: the percentage of patterns that are not bad. Native structures
of good quality score high; decoys with errors in their contacts score lower. A contact that is
missing costs nothing here: a chain pulled out of its fold keeps good patterns.</li>
<li><strong>z-score</strong>: the score to rank structures by, from the calibration of the network
(empty when the network has none). It adds two terms, each in spreads of native structures:
<em>z-patterns</em>, how far the final score lies above the mean of natives with as many
contacts, and <em>z-packing</em>, how far the contacts per residue lie above the mean of natives
with as many residues, counted only where below 0 and with the calibration's weight; the sum is
then taken as spreads above its mean over the natives. Around 0 is usual for a native structure;
clearly below 0 is suspect, and of several models of one protein the one with the highest
z-score is the best by this measure.</li>
<li><strong>residue score</strong>: from 0 to 100, high is good: the percentage of a residue's
contacts whose pattern is not bad, lowered when the residue has far fewer contacts than residues
of its kind usually have. The residue profile draws it as one bar per residue along each chain,
residues scoring below 50 in red; the structure copy holds it in its
B-factor column, for colouring in a molecular viewer. The residue table
(<code>residues.tsv</code>) also gives each residue's contacts, its hits (the bad patterns it
sits around) and its hits per contact.</li>
</ul>
<p class="note">What the score cannot see: it looks only at which residues touch which, by their
places along the chains. It does not check bond geometry, clashes or the fit of the sequence to
the structure; residue names are not used.</p>
"""

TOP_RESIDUES = 10


def escape(value):
    return html.escape("" if value is None else str(value), quote=True)


def picture(path):
    with open(path, "rb") as f:
        data = base64.b64encode(f.read()).decode("ascii")
    return "data:image/svg+xml;base64," + data


def cell(value, number=False):
    if isinstance(value, list):
        value = ", ".join(value)
    return '<td class="number">%s</td>' % escape(value) if number else "<td>%s</td>" \
        % escape(value)


def table(rows):
    lines = ["<table id=\"scores\">",
             "<tr><th>structure</th><th>model</th><th>chains</th><th>residues</th>"
             "<th>contacts</th><th>bad patterns</th><th>final score (%)</th>"
             "<th>contacts per residue</th><th>z-patterns</th><th>z-packing</th><th>z-score</th>"
             "<th>error</th></tr>"]
    for row in rows:
        lines.append('<tr%s>' % (' class="failed"' if row["error"] else "") + "".join([
            cell(row["name"]), cell(row["model"]), cell(row["chains"]),
            cell(row["residues"], True), cell(row["contacts"], True),
            cell(row["bad_patterns"], True), cell(row["final_score"], True),
            cell(row.get("contacts_per_residue"), True), cell(row.get("z_patterns"), True),
            cell(row.get("z_packing"), True), cell(row["z_score"], True),
            cell(row["error"])]) + "</tr>")
    lines.append("</table>")
    return "\n".join(lines)


def read_residues(path):
    """The rows of a residue table (residues.tsv), with the numbers as numbers."""
    with open(path) as f:
        lines = [line.rstrip("\n").split("\t") for line in f]
    rows = [dict(zip(lines[0], fields)) for fields in lines[1:]]
    for row in rows:
        row["hits"] = int(row["hits"])
        row["hits_per_contact"] = float(row["hits_per_contact"])
        row["score"] = float(row["score"])
    return rows


def structure_section(row):
    name = escape(row["name"])
    parts = ['<section class="structure">', "<h2>%s</h2>" % name]
    if row["error"]:
        parts.append('<p class="error">Not scored: %s</p>' % escape(row["error"]))
        parts.append("</section>")
        return "\n".join(parts)
    parts.append('<img class="profile" alt="Residue profile of %s" src="%s">'
                 % (name, picture(row["profile"])))
    hit = sorted((r for r in read_residues(row["residue_table"]) if r["hits"]),
                 key=lambda r: (r["score"], -r["hits"]))[:TOP_RESIDUES]
    if hit:
        parts.append("<p>Residues with hits and the lowest residue scores:</p>")
        parts.append("<table><tr><th>chain</th><th>residue</th><th>name</th><th>contacts</th>"
                     "<th>hits</th><th>hits per contact</th><th>residue score</th></tr>")
        for r in hit:
            parts.append("<tr>" + "".join([
                cell(r["chain"]), cell(r["number"] + r["insertion_code"]),
                cell(r["name"]), cell(r["contacts"], True), cell(r["hits"], True),
                cell(r["hits_per_contact"], True), cell(r["score"], True)]) + "</tr>")
        parts.append("</table>")
    else:
        parts.append("<p>No residue sits around a bad pattern.</p>")
    folder = os.path.basename(row["folder"])
    parts.append('<p class="note">Files: <code>%s/</code> (residues.tsv, residue_scores, '
                 'the structure with residue scores as B-factors, residue-profile.svg)</p>'
                 % escape(folder))
    parts.append("</section>")
    return "\n".join(parts)


def write(path, rows, network, calibration):
    """Writes the report of the rows (as write_tables takes them) to path."""
    failed = sum(1 for row in rows if row["error"])
    summary = "%d structure%s scored" % (len(rows) - failed, "" if len(rows) - failed == 1
                                          else "s")
    if failed:
        summary += ", %d could not be scored" % failed
    body = [
        "<!DOCTYPE html>", '<html lang="en">', "<head>", '<meta charset="utf-8">',
        "<title>cpann scores</title>", "<style>%s</style>" % STYLE, "</head>", "<body>",
        "<h1>cpann scores</h1>",
        "<p>%s with the network <code>%s</code>%s.</p>" % (
            escape(summary), escape(network),
            " and its calibration <code>%s</code>" % escape(calibration) if calibration
            else " (no calibration: no z-scores)"),
        table(rows), "<h2>How to read the scores</h2>", READING]
    body += [structure_section(row) for row in rows]
    body += ["</body>", "</html>", ""]
    with open(path, "w", encoding="utf-8") as out:
        out.write("\n".join(body))
