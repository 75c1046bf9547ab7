#!/usr/bin/perl
# The Perl XBase module (Debian libdbd-xbase-perl) as a peer of the dBase
# layer's tests.
#
#   perl xbase_peer.pl make DIR RECIPE   writes the table of a recipe in DIR
#   perl xbase_peer.pl read DIR TABLE    prints the table's records as JSON
#
# A recipe (JSON) names the table, the version XBase is asked for, the fields
# and the records; every value is the hex of its bytes, or null for none.
# Output values are normalised as in the other peer scripts: C rstripped hex,
# N formatted with the field's decimals, D as YYYYMMDD, L as "T"/"F", M hex;
# null for an empty value.
use strict;
use warnings;
use XBase;
use JSON::PP;

sub slurp {
    my ($name) = @_;
    open my $fh, '<:raw', $name or die "cannot read $name: $!\n";
    local $/;
    my $text = <$fh>;
    close $fh;
    return $text;
}

# XBase's own value forms: numbers and dates as the text of the number,
# logicals as 1/0, undef for an empty value (XBase writes blanks, or "?").
sub input_value {
    my ($type, $hex) = @_;
    return undef unless defined $hex;
    my $bytes = pack 'H*', $hex;
    return ($bytes =~ /^[TtYy]/ ? 1 : 0) if $type eq 'L';
    return $bytes;
}

sub make {
    my ($recipe) = @_;
    my @fields = @{ $recipe->{fields} };
    # The version byte comes from the version option; XBase sets 80h in it
    # by itself when there are memo fields.
    my $table = XBase->create(
        name           => $recipe->{table},
        version        => $recipe->{version},
        field_names    => [ map { $_->{name} } @fields ],
        field_types    => [ map { $_->{type} } @fields ],
        field_lengths  => [ map { $_->{length} } @fields ],
        field_decimals => [ map { $_->{decimals} } @fields ],
    ) or die 'create: ' . XBase->errstr;
    my $n = 0;
    for my $record (@{ $recipe->{records} }) {
        my @values;
        for my $i (0 .. $#fields) {
            push @values, input_value($fields[$i]{type}, $record->{values}[$i]);
        }
        $table->set_record($n, @values) or die 'set_record: ' . $table->errstr;
        if ($record->{deleted}) {
            $table->delete_record($n) or die 'delete_record: ' . $table->errstr;
        }
        ++$n;
    }
    $table->close;
}

sub output_value {
    my ($type, $decimals, $value) = @_;
    return undef unless defined $value;
    if ($type eq 'C') {
        $value =~ s/ +$//;
        return unpack 'H*', $value;
    }
    return sprintf('%.*f', $decimals, $value) if $type eq 'N';
    return sprintf('%08d', $value) if $type eq 'D';
    return $value ? 'T' : 'F' if $type eq 'L';
    return undef if $value eq '';
    return unpack 'H*', $value;
}

sub read_table {
    my ($name) = @_;
    my $table = XBase->new($name) or die 'open: ' . XBase->errstr;
    my @types = $table->field_types;
    my @decimals = $table->field_decimals;
    my @records;
    for my $n (0 .. $table->last_record) {
        my ($deleted, @values) = $table->get_record($n);
        die "get_record $n: " . $table->errstr unless defined $deleted;
        push @records, {
            deleted => $deleted ? JSON::PP::true : JSON::PP::false,
            values  => [ map { output_value($types[$_], $decimals[$_], $values[$_]) } 0 .. $#types ],
        };
    }
    my $result = { version => $table->version, count => $table->last_record + 1, records => \@records };
    $table->close;
    return $result;
}

my ($command, $dir, $arg) = @ARGV;
die "usage: xbase_peer.pl make|read DIR ARG\n" unless defined $arg;
chdir $dir or die "cannot enter $dir: $!\n";
if ($command eq 'make') {
    make(decode_json(slurp($arg)));
} elsif ($command eq 'read') {
    binmode STDOUT;
    print JSON::PP->new->canonical->encode(read_table($arg)), "\n";
} else {
    die "unknown command $command\n";
}
