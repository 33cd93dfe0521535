/* The exported functions live in the internal archive, linked whole into libvorta.so.1. */
