"""Runs the scoring steps one by one, as a user would type them, to check the results of the
modes and the workflow that chain them."""
import os

from program import run


def contacts_of(structure, *options):
    """The contact file text of a structure, written by structure-contacts."""
    status, contacts, err = run("structure-contacts", structure, *options)
    assert status == 0, err
    return contacts


def score_by_hand(folder, structure, network, *options):
    """Contacts, scores and the summary values of interpret-raw-scores for a structure, each step
    run on its own in the folder; the options go to structure-contacts."""
    contacts = contacts_of(structure, *options)
    contact_file = os.path.join(folder, "by_hand.contacts")
    with open(contact_file, "w") as f:
        f.write(contacts)
    status, patterns, err = run("encode-contacts", "--input-contacts", contact_file)
    assert status == 0, err
    status, scores, err = run("evaluate-data", "--annotated", "--detailed-output",
                              "--input-net-file", network, stdin=patterns)
    assert status == 0, err
    score_file = os.path.join(folder, "by_hand.scores")
    with open(score_file, "w") as f:
        f.write(scores)
    status, summary, err = run("interpret-raw-scores", "--input-all-contacts", contact_file,
                               "--input-scored-contacts", score_file)
    assert status == 0, err
    values = dict(line.split()[:2] for line in summary.splitlines())
    return contacts, scores, values
