"""Builds the HTML reference: run inside the embedding host, where every
module of the package (plinx.tools too) imports.

    PLINX_DOCS_SOURCE=docs PLINX_DOCS_OUT=build/docs plinx_embed_host docs/build_reference.py
"""
import os

import plinx._init  # starts the application core first
import plinx.tools  # only inside the application
from sphinx.cmd.build import main

source, out = os.environ["PLINX_DOCS_SOURCE"], os.environ["PLINX_DOCS_OUT"]
status = main(["-W", "--keep-going", "-q", "-b", "html", "-d", os.path.join(out, ".doctrees"), source, out])
if status:
    raise RuntimeError("the reference did not build (status %d)" % status)
