"""The programmable HTTPS test server, as a pytest fixture (to be filled in)."""
