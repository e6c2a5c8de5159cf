namespace zorble {}
