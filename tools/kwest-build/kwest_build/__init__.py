"""kwest-build's parts, one module each: the walk's listing and its cut into
shards (listing), the shards' manifests (manifest), the build's temporaries
and leftovers (temporaries), GNU parallel's jobs and machines (jobs), the
build itself (build) and the command line (cli). The kwest-build launcher
runs cli.main."""
