// Placeholder translation unit; the Unicode helpers are being written.
