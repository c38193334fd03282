"""The summary that cpann interpret-raw-scores prints: one "name value" line per figure
(all_contacts, all_patterns, bad_patterns, ..., final_score)."""

FIGURES = ("all_contacts", "all_patterns", "bad_patterns", "final_score")


def summary_fields(text, where):
    """The figures of a summary by name, as the text gives them; a missing figure is an error
    that begins with WHERE, the summary's name (such as "summary file 'x.summary'")."""
    values = {}
    for line in text.splitlines():
        words = line.split()
        if len(words) >= 2:
            values[words[0]] = words[1]
    missing = [key for key in FIGURES if key not in values]
    if missing:
        raise ValueError("%s lacks %s" % (where, ", ".join(missing)))
    return values
