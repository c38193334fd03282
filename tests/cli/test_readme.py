import os
import re
import unittest

from program import SOURCE_DIR


def links(path):
    """The relative links of a Markdown file, each without its #fragment."""
    with open(path) as f:
        text = f.read()
    return [target.split("#")[0] for target in re.findall(r"\]\(([^)\s]+)\)", text)
            if not re.match(r"[a-z]+:", target) and not target.startswith("#")]


class Readme(unittest.TestCase):
    def test_every_page_of_docs_is_linked_from_the_readme_and_every_link_resolves(self):
        readme = os.path.join(SOURCE_DIR, "README.md")
        docs = os.path.join(SOURCE_DIR, "docs")
        pages = sorted(name for name in os.listdir(docs) if name.endswith(".md"))
        linked = {os.path.normpath(target) for target in links(readme)}
        self.assertEqual([page for page in pages if os.path.join("docs", page) not in linked], [])
        for path in [readme] + [os.path.join(docs, page) for page in pages]:
            for target in links(path):
                with self.subTest(page=path, link=target):
                    self.assertTrue(os.path.exists(os.path.join(os.path.dirname(path), target)))


if __name__ == "__main__":
    unittest.main()
