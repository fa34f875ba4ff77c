"""How a build ends: its exit statuses, and the error that ends it with one."""

# Exit statuses: the target was replaced or was already current; a shard or
# the join failed and the target is as it was; the command line or the
# configuration is wrong.
EXIT_OK = 0
EXIT_FAILED = 1
EXIT_USAGE = 2


class BuildError(Exception):
    """An error that ends the build with a message and an exit status."""

    def __init__(self, message, status=EXIT_FAILED):
        super().__init__(message)
        self.status = status
