"""Builds the HTML reference: run inside the embedding host, where every
module of the package (plinx.tools too) imports.

    plinx_embed_host docs/build_reference.py <source folder> <output folder>
"""
import sys

import plinx._init  # starts the application core first
import plinx.tools  # only inside the application
from sphinx.cmd.build import main

status = main(["-W", "--keep-going", "-q", "-b", "html", "-d", sys.argv[2] + "/.doctrees", sys.argv[1], sys.argv[2]])
if status:
    raise RuntimeError("the reference did not build (status %d)" % status)
